// Page calls by command name: each command decodes its declared arguments in order
// and hands them to a body that the application registers. The first argument that
// fails to decode is answered and the body does not run.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/command_args.hpp"
#include "core/result.hpp"
#include "core/settings.hpp"

namespace tess {

using Answer = Result<nlohmann::ordered_json>;

// A Settings answer in the compact form; an unencodable one becomes "JSON error: ...".
Answer settings_answer(Result<Settings> settings);

class Dispatcher {
 public:
  using Handler = std::function<Answer(const CommandArgs&)>;

  // Registers `name` with the kinds A... read from `keys` in this order; the body takes
  // the decoded values and answers. A later registration of the same name replaces it.
  template <class... A, class Body>
  void add(std::string name, std::array<std::string_view, sizeof...(A)> keys, Body body) {
    std::string command = name;
    handlers_[std::move(name)] = [command = std::move(command), keys,
                                  body = std::move(body)](const CommandArgs& args) -> Answer {
      return decode_then_call<A...>(args, command, keys, body, std::index_sequence_for<A...>{});
    };
  }

  bool handles(std::string_view name) const;

  // The answer as JSON text, or the failure text ("Command NAME not found" for an
  // unknown name). Names match byte for byte.
  Result<std::string> dispatch(std::string_view name, const CommandArgs& args) const;
  Result<std::string> dispatch(std::string_view name, std::string_view args_json) const;

 private:
  template <class... A, class Body, std::size_t... I>
  static Answer decode_then_call(
      [[maybe_unused]] const CommandArgs& args, [[maybe_unused]] std::string_view command,
      [[maybe_unused]] const std::array<std::string_view, sizeof...(A)>& keys, const Body& body,
      std::index_sequence<I...>) {
    std::tuple<std::optional<A>...> values;
    std::optional<Error> error;
    // The comma fold runs left to right; after a failure the later keys are not read.
    (
        [&] {
          if (error) return;
          auto decoded = decode_arg<A>(args, command, keys[I]);
          if (decoded) {
            std::get<I>(values) = std::move(decoded).value();
          } else {
            error = std::move(decoded).take_error();
          }
        }(),
        ...);
    if (error) return std::move(*error);
    return body(std::move(*std::get<I>(values))...);
  }

  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace tess
