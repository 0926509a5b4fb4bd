#pragma once

#include <functional>

namespace koltra {

// Standard input, output and error carry bytes as they are. On Windows they
// start in text mode, which turns every LF of an ESC/POS stream into CR LF.
void consola_binaria();

#if defined(_WIN32)
// Ctrl+C, Ctrl+Break and closing the console window (and logoff or shutdown)
// call `al_pedir` on a thread of the system's, once per request; the first
// call installs the handler. Closing gives the program a few seconds to
// finish before Windows ends it.
void al_pedir_parada(std::function<void()> al_pedir);

// Blocks until a stop request has come (installs the handler if needed).
void esperar_parada();
#endif

}  // namespace koltra
