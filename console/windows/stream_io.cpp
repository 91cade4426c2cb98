#include "console/stream_io.hpp"

#include <windows.h>

#include <algorithm>

namespace console {

long read_stream(StreamHandle in, char* buffer, std::size_t size) {
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 16));
  if (ReadFile(in, buffer, wanted, &got, nullptr)) return static_cast<long>(got);
  // A pipe whose writer has closed reports that as an error: for us it is the input's end.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool write_stream(StreamHandle out, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 16));
    if (!WriteFile(out, bytes.data(), chunk, &put, nullptr) || put == 0) return false;
    bytes.remove_prefix(put);
  }
  return true;
}

const std::string_view stream_line_end = "\r\n";

}  // namespace console
