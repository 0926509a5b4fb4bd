#pragma once

// The agent's seams, for tests only (Agente names this struct its friend).

#include <cstddef>
#include <mutex>
#include <utility>

#include "agent/agente.hpp"

namespace koltra {

struct AccesoAgente {
    static void conectar(Agente& a, FabricaConexiones f) { a._conectar = std::move(f); }
    static std::size_t en_proceso(Agente& a) {
        std::lock_guard<std::mutex> l(a._lock);
        return a._procesando.size();
    }
};

}  // namespace koltra
