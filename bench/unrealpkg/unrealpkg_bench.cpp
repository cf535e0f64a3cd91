// Unreal packages: listing a package of 50 000 exports through the plug-in,
// DXT1 decoding beside a plain per-pixel reference decoder, extracting
// every texture of a package of 1 000 textures beside copying its bytes, and
// extracting every sound of a package of 20 000 sounds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>

#include "driver_loader.h"
#include "temp_dir.h"
#include "texture_fixtures.h"
#include "ut_textures.h"

namespace {

using namespace qrx::test;
using namespace qrx::test::unreal;

constexpr int kListExports = 50000;
constexpr int kTextures = 1000;
constexpr int kTextureSide = 128;
constexpr int kDxtSide = 1024;
constexpr int kSounds = 20000;
constexpr std::size_t kSoundSize = 4096;

// Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB. It is a high-water mark for the
// whole process: it never falls, and benchmarks run earlier in the same process count towards it.
double PeakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A sound package of many small exports, as large sound and texture packages are.
std::vector<uint8_t> ManyExports(int count) {
    PackageBuilder b(69);
    const int32_t sound = b.ImportClass("Engine", "Sound");
    const int32_t texture = b.ImportClass("Engine", "Texture");
    // Odd numbers become sounds and even ones textures, so the listing meets both classes in turn.
    // Each body is just the four bytes of its number, which keeps the package small beside its
    // tables.
    for (int i = 0; i < count; ++i) {
        b.Export(i % 2 ? sound : texture, "Object" + std::to_string(i), ByteWriter().u32(static_cast<uint32_t>(i)));
    }
    return b.Build();
}

// The textures share one palette and one pixel payload, built once before the loop; just their
// names differ.
std::vector<uint8_t> ManyTextures(int count, int side) {
    PackageBuilder b(69);
    const int32_t texture = b.ImportClass("Engine", "Texture");
    std::vector<std::array<uint8_t, 4>> colours(256);
    for (int i = 0; i < 256; ++i) colours[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 0, 0};
    // The palette is exported before the properties are written, because the Palette property
    // needs the reference that Export returns.
    const int32_t palette = b.Export(b.ImportClass("Engine", "Palette"), "Pal", PaletteData(b, colours));
    ByteWriter props;
    Properties(b, props).Object("Palette", palette).End();
    std::vector<uint8_t> pixels(static_cast<std::size_t>(side) * side);
    // The cast keeps the low eight bits, so i = 37 gives 259 - 256 = 3. As 7 is odd, every 256
    // pixels in a row use each palette index once.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    const TextureDataAt data = TextureData(props, 69, {{side, side, pixels}});
    for (int i = 0; i < count; ++i) b.Export(texture, "Tex" + std::to_string(i), data);
    return b.Build();
}

void BM_ListPackage(benchmark::State& state) {
    TempDir dir;
    const std::string file = dir / "Many.uax";
    WriteFile(file, ManyExports(kListExports));
    Driver driver("unrealpkg");
    int64_t entries = 0;
    for (auto _ : state) {
        const int32_t count = driver.ReadFormat(file);
        // Taking the records is part of the timed work, so the figure covers handing entries out
        // as well as reading the package. A negative count skips the loop.
        for (int32_t i = 0; i < count; ++i) benchmark::DoNotOptimize(driver.GetEntryRecord());
        driver.CloseFormat();
        entries += count;
    }
    // kIsRate divides the total by the elapsed time, which UseRealTime makes wall time, so waiting
    // for the disk counts too.
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_ListPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fixed seed gives both DXT1 benchmarks identical blocks. Random colour pairs fall on both
// sides of the c0 > c1 test, so both ways of filling the palette are exercised.
std::vector<uint8_t> RandomBlocks(int side) {
    std::vector<uint8_t> blocks(
        static_cast<std::size_t>(qrx::unreal::Dxt1BlockCount(side, side) * qrx::unreal::kDxt1BlockSize));
    uint32_t x = 12345;
    for (uint8_t& b : blocks) {
        x = x * 1103515245u + 12345u;
        // Uses bits 16 to 23, since the low bits of such a generator repeat after very few steps.
        b = static_cast<uint8_t>(x >> 16);
    }
    return blocks;
}

void BM_DecodeDxt1(benchmark::State& state) {
    const std::vector<uint8_t> blocks = RandomBlocks(kDxtSide);
    // Created once outside the loop, so its allocation is not timed and each round decodes over
    // the same pixels.
    qrx::unreal::TUTBitmap bitmap(kDxtSide, kDxtSide);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qrx::unreal::DecodeDxt1(blocks, bitmap));
        benchmark::ClobberMemory();
    }
    // Counts compressed input, not pixels written: 1024 x 1024 pixels are 256 x 256 blocks of 8
    // bytes, or 524288 bytes a round. The reference counts the same way, so the two rates compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(BM_DecodeDxt1);

// The plain loop: every pixel finds its block, expands both colours and picks its own.
void ReferenceDxt1(const std::vector<uint8_t>& blocks, int side, std::vector<uint8_t>& out) {
    // side must be a multiple of 4; the division would otherwise drop the partial column and shift
    // the index of every block below the first row.
    const int columns = side / 4;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Blocks lie row by row, 8 bytes each. With side 1024, pixel x = 9, y = 5 is in block
            // 1 * 256 + 2 = 258, which starts at byte 2064.
            const uint8_t* block = &blocks[(static_cast<std::size_t>(y / 4) * columns + x / 4) * 8];
            const int c0 = block[0] | block[1] << 8;
            const int c1 = block[2] | block[3] << 8;
            // Bytes 4 to 7 hold one row each, two bits a pixel with the leftmost pixel lowest. For
            // x = 9, y = 5 this reads byte 5 and shifts it right by 2.
            const int index = (block[4 + y % 4] >> (2 * (x % 4))) & 3;
            int channel[2][3];
            for (int k = 0; k < 2; ++k) {
                const int w = k == 0 ? c0 : c1;
                // The channels come out as blue, green, red, the order of the three output bytes.
                // The shifts leave the low bits zero, so full intensity is 248 for blue and red
                // and 252 for green, not 255.
                channel[k][0] = (w & 31) << 3;
                channel[k][1] = ((w >> 5) & 63) << 2;
                channel[k][2] = (w >> 11) << 3;
            }
            uint8_t* p = &out[(static_cast<std::size_t>(y) * side + x) * 3];
            for (int c = 0; c < 3; ++c) {
                int v;
                if (index < 2) {
                    v = channel[index][c];
                } else if (c0 > c1) {
                    // With channel values 248 and 0, index 2 gives 496 / 3 = 165 and index 3 gives
                    // 248 / 3 = 82, both rounded down.
                    v = index == 2 ? (2 * channel[0][c] + channel[1][c]) / 3 : (channel[0][c] + 2 * channel[1][c]) / 3;
                } else {
                    // Here index 2 is the mean of the two colours, so 248 and 0 give 124, and
                    // index 3 is black.
                    v = index == 2 ? (channel[0][c] + channel[1][c]) / 2 : 0;
                }
                p[c] = static_cast<uint8_t>(v);
            }
        }
    }
}

void BM_DecodeDxt1Reference(benchmark::State& state) {
    const std::vector<uint8_t> blocks = RandomBlocks(kDxtSide);
    std::vector<uint8_t> out(static_cast<std::size_t>(kDxtSide) * kDxtSide * 3);
    for (auto _ : state) {
        ReferenceDxt1(blocks, kDxtSide, out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(blocks.size()));
}
BENCHMARK(BM_DecodeDxt1Reference);

void BM_ExtractAllTextures(benchmark::State& state) {
    TempDir dir;
    const std::string file = dir / "Many.utx";
    const std::vector<uint8_t> package = ManyTextures(kTextures, kTextureSide);
    WriteFile(file, package);
    Driver driver("unrealpkg");
    // Listed once before timing starts. The entries are reused in each round, and CloseFormat
    // waits until the last round is over.
    const std::vector<Entry> entries = driver.List(file);
    int64_t written = 0;
    int round = 0;
    for (auto _ : state) {
        // Each round writes new files, as a host extracting a package does.
        state.PauseTiming();
        const std::string out = dir / ("round" + std::to_string(round++));
        std::filesystem::create_directory(out);
        state.ResumeTiming();
        for (const Entry& e : entries) {
            // The filter passes over entries that are not bitmaps, such as the palette the
            // textures share.
            if (e.name.ends_with(".bmp")) benchmark::DoNotOptimize(driver.ExtractFile(out + "/" + e.name, e));
        }
        // One entry is left out of the count, for the palette exported beside the textures.
        written += static_cast<int64_t>(entries.size() - 1);
    }
    driver.CloseFormat();
    state.counters["textures/s"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
    // Credits one whole package a round, the same measure as BM_CopyPackageBytes, so the two rates
    // can be set side by side.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(package.size()));
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_ExtractAllTextures)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<uint8_t> ManySounds(int count) {
    PackageBuilder b(69);
    const int32_t sound = b.ImportClass("Engine", "Sound");
    const int32_t format = b.Name("WAV");
    for (int i = 0; i < count; ++i) {
        // The order of the writes is the layout of the sound export: an empty property list, the
        // format name, a 32-bit zero, the data size, then the data.
        ByteWriter w;
        Properties(b, w).End();
        Compact(w, format);
        w.i32(0);
        // Must equal the number of bytes filled in below, since the size is stored ahead of the
        // data.
        Compact(w, static_cast<int32_t>(kSoundSize));
        w.fill(kSoundSize, static_cast<uint8_t>(i));
        b.Export(sound, "Sound" + std::to_string(i), w);
    }
    return b.Build();
}

// Every sound in turn, as a host extracting the package does. The heap still
// in use once all are written shows whether released sounds are freed.
void BM_ExtractAllSounds(benchmark::State& state) {
    TempDir dir;
    const std::string file = dir / "Many.uax";
    WriteFile(file, ManySounds(kSounds));
    Driver driver("unrealpkg");
    const std::vector<Entry> entries = driver.List(file);
    // Taken after the listing, so memory held for the entries and the open package is not counted
    // as retained by extraction.
    const std::size_t heapBefore = mallinfo2().uordblks;
    const std::string out = dir / "sound.wav";
    int64_t written = 0;
    for (auto _ : state) {
        for (const Entry& e : entries) benchmark::DoNotOptimize(driver.ExtractFile(out, e));
        written += static_cast<int64_t>(entries.size());
    }
    // Read before CloseFormat, which could otherwise release memory that extraction had kept and
    // so hide it from the figure.
    state.counters["retained_heap_MB"] =
        static_cast<double>(mallinfo2().uordblks - heapBefore) / (1024.0 * 1024.0);
    driver.CloseFormat();
    state.counters["sounds/s"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExtractAllSounds)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: copying the whole package file once, as cp would.
void BM_CopyPackageBytes(benchmark::State& state) {
    TempDir dir;
    const std::string file = dir / "Many.utx";
    const std::vector<uint8_t> package = ManyTextures(kTextures, kTextureSide);
    WriteFile(file, package);
    for (auto _ : state) {
        // The copy from the round before is still there, and without overwrite_existing copy_file
        // would throw from the second round on.
        std::filesystem::copy_file(file, dir / "copy.utx", std::filesystem::copy_options::overwrite_existing);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(package.size()));
}
BENCHMARK(BM_CopyPackageBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
