// The .quenvarro package reader on any bytes. It may only refuse with the
// package's coded error; a package it accepts must give a document that
// writes back as a package and reads again to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "roundtrip/package/package_codec.h"
#include "roundtrip/package/package_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qv::roundtrip::QuenvarroPackageCodec codec;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qv::RoundTripDocument document;
    try {
        document = codec.read_bytes(bytes);
    } catch (const qv::roundtrip::QuenvarroPackageError&) {
        return 0;
    }
    const std::string again = codec.write_bytes(document);
    if (!(codec.read_bytes(again) == document)) std::abort();
    return 0;
}
