#pragma once
// A technician's note on each unit, written into the workbook's Notes column and carried from one
// visit's workbook to the next by a comparison.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/compare/comparison.hpp"
#include "core/session/device.hpp"

namespace korvo {

// Plain text, short enough to read in a cell.
inline constexpr std::size_t max_note_characters = 1000;

// A device's key to the note given to it.
using NotesByKey = std::map<std::string, std::string>;

// Each device's note, in the devices' order: the note given for its key when notes are given, else
// the note the comparison carried to it, else none (empty).
std::vector<std::string> unit_notes(const std::vector<Device>& devices, const std::optional<NotesByKey>& given,
                                    const Comparison* comparison);

}  // namespace korvo
