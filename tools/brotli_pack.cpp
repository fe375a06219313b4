// Build tool: compresses one file with Brotli at the highest quality.
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Reads the whole input as bytes and compresses it in one call at maximum quality, default window
// and text mode, then writes the compressed bytes to the output path. The buffer is sized from the
// encoder's worst-case bound, and out_size comes back holding the real length. It exits 2 on a
// wrong argument count and 1 when the input can't be read or compression fails.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <input> <output>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 64);
    size_t out_size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
            reinterpret_cast<const uint8_t*>(data.data()), &out_size, out.data())) {
        std::fprintf(stderr, "compression failed\n");
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out_size));
    return 0;
}
