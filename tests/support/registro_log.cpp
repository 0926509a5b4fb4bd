/*
 * Collects log lines from several threads and lets a test block until one it expects has arrived.
 * Writers append under the mutex and then wake the waiters; the waits, the count and the copy take
 * that same mutex. Lines are never removed, so a wait also succeeds on a line logged before it
 * began.
 */
#include "support/registro_log.hpp"

namespace koltra::prueba {

void PrintTo(const LineaLog& l, std::ostream* os) { *os << "{\"" << l.msg << "\", " << l.tag << "}"; }

void RegistroLog::anotar(const std::string& msg, const std::string& tag) {
    {
        std::lock_guard<std::mutex> l(m_);
        lineas_.push_back({msg, tag});
    }
    cv_.notify_all();
}

std::vector<LineaLog> RegistroLog::lineas() const {
    std::lock_guard<std::mutex> l(m_);
    return lineas_;
}

template <class Cumple>
bool RegistroLog::esperar_que(Cumple cumple, std::chrono::milliseconds limite) const {
    std::unique_lock<std::mutex> l(m_);
    // Scans before the first sleep and again from the first line after each wake-up, so no line is
    // missed.
    return cv_.wait_for(l, limite, [&] {
        for (const auto& x : lineas_) {
            if (cumple(x.msg)) return true;
        }
        return false;
    });
}

bool RegistroLog::esperar(const std::string& prefijo, std::chrono::milliseconds limite) const {
    return esperar_que([&](const std::string& m) { return m.rfind(prefijo, 0) == 0; }, limite);
}

bool RegistroLog::esperar_exacta(const std::string& msg, std::chrono::milliseconds limite) const {
    return esperar_que([&](const std::string& m) { return m == msg; }, limite);
}

std::size_t RegistroLog::cuantas(const std::string& prefijo) const {
    std::lock_guard<std::mutex> l(m_);
    std::size_t n = 0;
    for (const auto& x : lineas_) n += x.msg.rfind(prefijo, 0) == 0 ? 1 : 0;
    return n;
}

}  // namespace koltra::prueba
