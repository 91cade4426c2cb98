#pragma once

#include <exception>
#include <string_view>

namespace app {

// How the exception being handled (by a terminate handler) is reported. Holding `escaped`
// keeps `message` (what() of it) valid for as long as the report runs.
struct EscapedException {
  std::exception_ptr escaped;
  std::string_view kind = "EUnhandledException";
  std::string_view message = "Unhandled exception";
};

EscapedException escaped_exception();

}  // namespace app
