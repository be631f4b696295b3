/*
 * Turns a command name and its arguments into JSON text: one overload builds the arguments from
 * JSON and passes them to the other, which finds the handler, runs it and serialises the answer.
 */
#include "core/dispatcher.hpp"

#include "core/settings_json.hpp"

namespace tess {

Answer settings_answer(Result<Settings> settings) {
  if (!settings) return std::move(settings).take_error();
  auto json = settings_to_json(*settings);
  if (!json) return fail("JSON error: " + json.error());
  return std::move(json).value();
}

bool Dispatcher::handles(std::string_view name) const {
  return handlers_.find(name) != handlers_.end();
}

Result<std::string> Dispatcher::dispatch(std::string_view name, const CommandArgs& args) const {
  const auto handler = handlers_.find(name);
  if (handler == handlers_.end()) return fail("Command " + std::string(name) + " not found");
  Answer answer = handler->second(args);
  if (!answer) return std::move(answer).take_error();
  // dump() throws on a string that is not valid UTF-8, which becomes a failure text here. The
  // handler has already run outside this try, so its own exceptions go through to the caller.
  try {
    return answer->dump();
  } catch (const nlohmann::ordered_json::exception& e) {
    return fail(std::string("JSON error: ") + e.what());
  }
}

Result<std::string> Dispatcher::dispatch(std::string_view name, std::string_view args_json) const {
  return dispatch(name, CommandArgs::from_json(args_json));
}

}  // namespace tess
