#pragma once
// Where the window opens: the first size fitted to the screen's work area, and the size, position
// and maximised state of the last run, kept in a small file and restored only where the window can
// still be grabbed. The file is read as untrusted input: anything unexpected in it means the default.
// Units are the backend's: logical pixels on GTK, physical pixels on Windows.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvo::shell {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct WindowPlacement {
    Rect bounds;  // the normal (not maximised) rectangle
    bool maximised = false;
    bool operator==(const WindowPlacement&) const = default;
};

namespace placement {
// The file below the user's state folder (XDG_STATE_HOME, %LOCALAPPDATA%).
inline constexpr std::string_view file_name = "window";
// A larger file is no placement of ours and is not read further.
inline constexpr std::size_t max_file_bytes = 256;
// Coordinates and sizes beyond these are no real screen's.
inline constexpr int coordinate_limit = 1'000'000;
inline constexpr int size_limit = 100'000;
// The strip along the window's top by which it is grabbed and moved: at least this much of it
// must lie on a work area.
inline constexpr int grab_strip_height = 32;
inline constexpr int grab_width = 96;
inline constexpr int grab_height = 16;
}  // namespace placement

// "x=..\ny=..\nwidth=..\nheight=..\nmaximised=0|1\n"
std::string format_placement(const WindowPlacement& placement);
// Every key exactly once, in any order, each value a plain decimal within limits; else nothing.
std::optional<WindowPlacement> parse_placement(std::string_view text);

// Each side at most the limit's; a limit side of 0 or less leaves that side as it is.
Size fit_within(Size wanted, Size limit);
// The wanted size fitted to the work area and centred in it.
Rect default_bounds(Size wanted, const Rect& work);
// Whether enough of the window's top strip lies on one of the work areas for it to be grabbed.
bool can_be_grabbed(const Rect& bounds, std::span<const Rect> work_areas);
// The saved placement when it can be grabbed, moved into the work area it lies most on and sized
// between the least size and that area (both fitted to it); else the wanted size fitted and centred
// on the primary work area, not maximised.
WindowPlacement initial_placement(const std::optional<WindowPlacement>& saved, Size wanted, Size least,
                                  std::span<const Rect> work_areas, const Rect& primary);

// A monitor: its work area and its scale in dots per inch (96 is 100 %), where the backend tells it.
struct Screen {
    Rect work;
    int dpi = 96;
};

// The outer size of a window whose inner size is the given logical size, at a scale.
using OuterSize = std::function<Size(Size inner, int dpi)>;

struct Opening {
    WindowPlacement placement;
    int dpi = 96;  // the scale of the monitor it opens on
};

// Where the window is created, so that it opens there at once and no change of scale moves or
// resizes it afterwards: initial_placement with the sizes at the scale of the monitor it opens on,
// the one the saved placement lies most on, else the primary (the first of screens, never empty).
Opening opening_placement(const std::optional<WindowPlacement>& saved, Size wanted, Size least,
                          std::span<const Screen> screens, const OuterSize& outer);

// Reads the file; a missing, oversized, unreadable, non-regular or malformed file gives nothing.
std::optional<WindowPlacement> read_placement(const std::filesystem::path& file);
// Writes through a temporary file renamed over the old one; false when it could not be written.
bool write_placement(const std::filesystem::path& file, const WindowPlacement& placement);

}  // namespace korvo::shell
