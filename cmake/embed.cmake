# embed_binary(<target> <input file> <symbol>): a static library holding the
# bytes of <input file> as `const std::array<std::uint8_t, N> <symbol>`.
# <symbol> may carry a namespace (bbsad::IntroPicture).
function(embed_binary target input symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_data.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND bin2cpp ${input} ${symbol} ${out}
    DEPENDS bin2cpp ${input}
    COMMENT "Embedding ${input} as ${symbol}")
  add_library(${target} STATIC ${out})
endfunction()
