#pragma once

#include <filesystem>

#include <QImage>

namespace koltra {

// The tray picture, 64 x 64 RGBA: "koltra.ico" from the program's folder when
// it can be decoded, else the drawn blue square with a white printer.
QImage crear_icono(const std::filesystem::path& base_dir);

// The drawn picture alone.
QImage icono_dibujado();

}  // namespace koltra
