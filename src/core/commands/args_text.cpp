#include "core/commands/args_text.hpp"

#include "core/commands/command_args.hpp"

namespace korvo {

Error repeated_key_refusal(std::string_view command, const KeyPath& path) {
    return args_refusal(command, path.front(), "duplicate field `" + path.back() + "`");
}

}  // namespace korvo
