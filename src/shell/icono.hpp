#pragma once

#include <filesystem>

#include <QImage>

#include "shell/estado_servicio.hpp"

namespace koltra {

// The tray picture, 64 x 64 RGBA: "koltra.ico" from the program's folder when
// it can be decoded, else the drawn blue square with a white printer.
QImage crear_icono(const std::filesystem::path& base_dir);

// The drawn picture alone.
QImage icono_dibujado();

// The tray picture for the service's state, from the same picture: as it is
// while running, greyed while stopped, with a red mark while in trouble.
QImage icono_de_estado(const QImage& base, Salud salud);

}  // namespace koltra
