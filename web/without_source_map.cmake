# Copies the terminal's code from IN to OUT without its last line's pointer
# to a source map, which the package does not ship.
file(READ "${IN}" code)
string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*\n?$" "\n" code "${code}")
if(code MATCHES "sourceMappingURL")
  message(FATAL_ERROR "${IN}: the source-map line was not found where expected")
endif()
file(WRITE "${OUT}" "${code}")
