#include "app/escaped_exception.hpp"

#include <new>

namespace app {

EscapedException escaped_exception() {
  EscapedException e;
  e.escaped = std::current_exception();
  if (!e.escaped) return e;
  try {
    std::rethrow_exception(e.escaped);
  } catch (const std::bad_alloc&) {
    e.kind = "EOutOfMemory";
    e.message = "Out of memory";
  } catch (const std::exception& caught) {
    e.message = caught.what();
  } catch (...) {
  }
  return e;
}

}  // namespace app
