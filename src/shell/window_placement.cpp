/*
 * Turns a window placement into key=value lines and back, and fits a rectangle to the screens'
 * work areas. Reading gives up at the first thing that does not fit, so a half-filled placement
 * never reaches the caller. opening_placement chooses the monitor first, because the outer sizes
 * depend on its dpi, and passes those sizes to initial_placement, which repeats the same grab test
 * and largest-overlap choice. The two must stay in step, or the sizes would belong to another
 * monitor's scale.
 */
#include "shell/window_placement.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <system_error>
#include <vector>

namespace korvo::shell {
namespace {

// Both ends of the range are allowed values; a number outside them refuses the whole text, it is
// not clamped.
struct Field {
    std::string_view key;
    int least;
    int most;
};

// An entry's position is the index that slot switches on, so adding or moving one needs the same
// change there.
constexpr std::array<Field, 5> fields{{
    {"x", -placement::coordinate_limit, placement::coordinate_limit},
    {"y", -placement::coordinate_limit, placement::coordinate_limit},
    {"width", 1, placement::size_limit},
    {"height", 1, placement::size_limit},
    {"maximised", 0, 1},
}};

// The value a field of the file sets, in the order of `fields`.
int& slot(WindowPlacement& placement, std::size_t index, int& maximised) {
    switch (index) {
        case 0: return placement.bounds.x;
        case 1: return placement.bounds.y;
        case 2: return placement.bounds.width;
        case 3: return placement.bounds.height;
        // The placement holds a bool, which an int& cannot bind to, so the caller lends an int and
        // converts it after its loop.
        default: return maximised;
    }
}

// Plain decimal digits with an optional minus sign, all of the text.
std::optional<int> parse_int(std::string_view text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "12a" leaves stop short of end and
    // is refused; a number too large for int comes back as a failure.
    if (text.empty() || failure != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

// Edges are summed in long long so that x + width cannot overflow. Rectangles that only touch
// share nothing: with one ending at 100 and the other starting there, right equals left and the
// result is all zeros.
Rect intersection(const Rect& a, const Rect& b) {
    const long long left = std::max<long long>(a.x, b.x);
    const long long top = std::max<long long>(a.y, b.y);
    const long long right =
        std::min<long long>(static_cast<long long>(a.x) + a.width, static_cast<long long>(b.x) + b.width);
    const long long bottom =
        std::min<long long>(static_cast<long long>(a.y) + a.height, static_cast<long long>(b.y) + b.height);
    if (right <= left || bottom <= top) {
        return {};
    }
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

// Widened before multiplying: 100000 by 100000 is 10000000000, too large for a 32-bit int.
long long area(const Rect& rect) {
    return static_cast<long long>(rect.width) * rect.height;
}

}  // namespace

std::string format_placement(const WindowPlacement& placement) {
    const auto& b = placement.bounds;
    return "x=" + std::to_string(b.x) + "\ny=" + std::to_string(b.y) + "\nwidth=" + std::to_string(b.width) +
           "\nheight=" + std::to_string(b.height) + "\nmaximised=" + (placement.maximised ? "1" : "0") + "\n";
}

std::optional<WindowPlacement> parse_placement(std::string_view text) {
    if (text.size() > placement::max_file_bytes) {
        return std::nullopt;
    }
    // Just one closing newline is dropped. A second one leaves an empty line, which is refused for
    // having no equals sign, as is an empty text.
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    WindowPlacement placement;
    int maximised = 0;
    std::array<bool, fields.size()> seen{};
    for (bool more = true; more;) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        more = end != std::string_view::npos;
        text = more ? text.substr(end + 1) : std::string_view{};
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const auto key = line.substr(0, equals);
        const auto* field = std::ranges::find(fields, key, &Field::key);
        const auto value = parse_int(line.substr(equals + 1));
        // The end check comes first because the range checks dereference field.
        if (field == fields.end() || !value || *value < field->least || *value > field->most) {
            return std::nullopt;
        }
        const auto index = static_cast<std::size_t>(field - fields.begin());
        if (seen[index]) {
            return std::nullopt;
        }
        seen[index] = true;
        slot(placement, index, maximised) = *value;
    }
    // Repeats were refused above, so this can pass only after exactly one line for each field.
    if (!std::ranges::all_of(seen, [](bool found) { return found; })) {
        return std::nullopt;
    }
    placement.maximised = maximised == 1;
    return placement;
}

Size fit_within(Size wanted, Size limit) {
    return {limit.width > 0 ? std::min(wanted.width, limit.width) : wanted.width,
            limit.height > 0 ? std::min(wanted.height, limit.height) : wanted.height};
}

// For 1200 by 800 wanted on a work area at 0,40 of 1920 by 1040, the result starts at x = 720 / 2
// = 360 and y = 40 + 240 / 2 = 160.
Rect default_bounds(Size wanted, const Rect& work) {
    const Size size = fit_within(wanted, {work.width, work.height});
    return {work.x + (work.width - size.width) / 2, work.y + (work.height - size.height) / 2, size.width, size.height};
}

bool can_be_grabbed(const Rect& bounds, std::span<const Rect> work_areas) {
    const Rect strip{bounds.x, bounds.y, bounds.width, std::min(placement::grab_strip_height, bounds.height)};
    return std::ranges::any_of(work_areas, [&](const Rect& work) {
        const Rect on = intersection(strip, work);
        // The limits shrink to the strip's own size, so a window narrower than 96 must show its
        // full width. One work area has to meet both limits alone; parts on two screens are not
        // added up.
        return on.width >= std::min(placement::grab_width, strip.width) &&
               on.height >= std::min(placement::grab_height, strip.height);
    });
}

WindowPlacement initial_placement(const std::optional<WindowPlacement>& saved, Size wanted, Size least,
                                  std::span<const Rect> work_areas, const Rect& primary) {
    if (!saved || !can_be_grabbed(saved->bounds, work_areas)) {
        return {default_bounds(wanted, primary), false};
    }
    const auto& bounds = saved->bounds;
    // Dereferencing is sound because can_be_grabbed is false for an empty list. On equal overlaps
    // the first area wins.
    const Rect& work = *std::ranges::max_element(
        work_areas, {}, [&](const Rect& candidate) { return area(intersection(bounds, candidate)); });
    const Size most{work.width, work.height};
    // std::clamp needs its lower bound no greater than its upper one, so a least width of 800 on a
    // 600 wide area becomes 600.
    const Size fewest = fit_within(least, most);
    const Size size{std::clamp(bounds.width, fewest.width, most.width),
                    std::clamp(bounds.height, fewest.height, most.height)};
    // The size already fits the area, so neither range is reversed. At width 800 in an area from 0
    // to 1920, a saved x of 1500 becomes 1120.
    return {{std::clamp(bounds.x, work.x, work.x + work.width - size.width),
             std::clamp(bounds.y, work.y, work.y + work.height - size.height), size.width, size.height},
            saved->maximised};
}

Opening opening_placement(const std::optional<WindowPlacement>& saved, Size wanted, Size least,
                          std::span<const Screen> screens, const OuterSize& outer) {
    std::vector<Rect> areas;
    for (const Screen& screen : screens) {
        areas.push_back(screen.work);
    }
    const Screen* on = &screens.front();
    if (saved && can_be_grabbed(saved->bounds, areas)) {
        on = &*std::ranges::max_element(
            screens, {}, [&](const Screen& candidate) { return area(intersection(saved->bounds, candidate.work)); });
    }
    return {initial_placement(saved, outer(wanted, on->dpi), outer(least, on->dpi), areas, screens.front().work),
            on->dpi};
}

std::optional<WindowPlacement> read_placement(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    // One byte over the limit is enough for parse_placement to see that the file is too large and
    // refuse it.
    std::string text(placement::max_file_bytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the end and fail bits, which is the normal case; only
    // bad means a read error.
    if (in.bad()) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parse_placement(text);
}

bool write_placement(const std::filesystem::path& file, const WindowPlacement& placement) {
    std::error_code error;
    // A failure here is not checked, since opening the temporary file in a missing folder then
    // fails and gives false.
    std::filesystem::create_directories(file.parent_path(), error);
    auto temporary = file;
    temporary += ".new";
    {
        // The inner block closes the stream before the rename, which Windows can refuse for a file
        // still open.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << format_placement(placement);
        // The stream keeps earlier failures, so this one test also covers the opening and the
        // write.
        if (!out.flush()) {
            return false;
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace korvo::shell
