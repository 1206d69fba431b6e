# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=kName -P EmbedFile.cmake
# Writes a C++ source that defines `extern const std::string_view NAME` (namespace vesk) holding
# the bytes of INPUT, so that a program carries a file it must be able to write out anywhere.
file(READ "${INPUT}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chars "${bytes}")
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT}; do not edit.\n"
     "#include <string_view>\n"
     "namespace vesk {\n"
     "namespace {\n"
     "constexpr char kBytes[] = {${chars}};\n"
     "} // namespace\n"
     "extern const std::string_view ${NAME};\n"
     "const std::string_view ${NAME}(kBytes, sizeof kBytes);\n"
     "} // namespace vesk\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
