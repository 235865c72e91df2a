/*
 * Starts from one empty note per device and fills in those it finds, so the result keeps the
 * devices' length and order.
 */
#include "core/compare/unit_notes.hpp"

namespace korvo {

std::vector<std::string> unit_notes(const std::vector<Device>& devices, const std::optional<NotesByKey>& given,
                                    const Comparison* comparison) {
    std::vector<std::string> notes(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Given notes shut out the comparison's entirely: a device whose key they lack stays
        // without a note.
        if (given) {
            if (const auto found = given->find(devices[i].key); found != given->end()) {
                notes[i] = found->second;
            }
        } else if (comparison != nullptr && i < comparison->units.size() && comparison->units[i].note) {
            notes[i] = *comparison->units[i].note;
        }
    }
    return notes;
}

}  // namespace korvo
