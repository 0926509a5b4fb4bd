#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace koltra::prueba {

struct LineaLog {
    std::string msg, tag;
    bool operator==(const LineaLog&) const = default;
};

void PrintTo(const LineaLog& l, std::ostream* os);

// The agent's activity log as the window would show it; shared with the
// agent's threads, which may outlive a test.
class RegistroLog {
public:
    void anotar(const std::string& msg, const std::string& tag);
    std::vector<LineaLog> lineas() const;
    // Waits for a line that starts with `prefijo`.
    bool esperar(const std::string& prefijo,
                 std::chrono::milliseconds limite = std::chrono::seconds(10)) const;
    // Waits for a line that is exactly `msg`.
    bool esperar_exacta(const std::string& msg,
                        std::chrono::milliseconds limite = std::chrono::seconds(10)) const;
    std::size_t cuantas(const std::string& prefijo) const;

private:
    template <class Cumple>
    bool esperar_que(Cumple cumple, std::chrono::milliseconds limite) const;

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<LineaLog> lineas_;
};

}  // namespace koltra::prueba
