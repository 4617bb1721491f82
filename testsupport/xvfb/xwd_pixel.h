#pragma once
// Reading a window's pixels back from the X server: a python3 filter for
// the output of `xwd -silent -id WINDOW`.

namespace zt {

// The pixel at (x, y) of a window's contents as xwd dumps them, 0xRRGGBB;
// -1 when the dump cannot be read.
inline constexpr const char* kXwdPixel = R"(python3 -c '
import struct, sys
data = sys.stdin.buffer.read()
h = struct.unpack(">25I", data[:100])
header, order, bpp, pitch, ncolors = h[0], h[7], h[11], h[12], h[19]
x, y = int(sys.argv[1]), int(sys.argv[2])
at = header + ncolors * 12 + y * pitch + x * bpp // 8
mask = 0xFFFFFFFF if len(sys.argv) > 3 else 0xFFFFFF
print(int.from_bytes(data[at:at + 4], "little" if order == 0 else "big") & mask if bpp == 32 else -1)
')";

} // namespace zt
