// 222 Half-Life decal lumps (masked mip textures of the sizes decal WADs
// hold) turned into PNG: the whole conversion, the lump decoding alone and
// the PNG encoding alone, so that the encoder's share shows.
#include <benchmark/benchmark.h>

#include "converter.h"
#include "png_writer.h"
#include "wad_fixtures.h"

namespace {

using namespace qrx;

// Builds one shared set of synthetic decal lumps and times three stages over it: decode plus
// encode, decode alone, and encode alone. Decode finds the converter row for a lump and runs it,
// and the benchmarks take the picture of the first file in its result. One iteration is a pass
// over the whole set, so the rates count lumps, not passes.
constexpr int kLumps = 222;

// Parallel lists: lumps[i] belongs to names[i], and both are indexed by the same lump number.
struct DecalWad {
    std::vector<std::vector<uint8_t>> lumps;
    std::vector<std::string> names;
};

const DecalWad& Decals() {
    // Built on the first call and shared by the benchmarks, which only read it.
    static const DecalWad wad = [] {
        DecalWad w;
        // Decals run from 16x16 to 128x128; keep a mix of sizes.
        const uint32_t sides[][2] = {{16, 16}, {32, 32}, {64, 64}, {64, 32}, {128, 64}, {128, 128}};
        for (int i = 0; i < kLumps; ++i) {
            // 222 lumps over six sizes gives 37 of each.
            const auto& s = sides[i % 6];
            w.names.push_back("{DECAL" + std::to_string(i) + ".pmm");
            w.lumps.push_back(test::MipLump(w.names.back(), s[0], s[1], true));
        }
        return w;
    }();
    return wad;
}

convert::ConvertResult Decode(std::size_t i) {
    const DecalWad& wad = Decals();
    // The look-up must get the same driver, format, name and 0x43 as the input below, or the row
    // would not suit the lump.
    const convert::ConverterRow* row = convert::FindConverter("multiformat", "WAD3", wad.names[i], 0x43, 0);
    convert::ConvertInput in;
    in.driver = "multiformat";
    in.format = "WAD3";
    in.entryName = wad.names[i];
    in.dataX = 0x43;
    in.bytes = wad.lumps[i];
    return row->convert(in);
}

void BM_Wad3ToPng(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    // Kept outside the loop so that its storage can be reused from one picture to the next.
    std::vector<uint8_t> png;
    for (auto _ : state) {
        for (int i = 0; i < kLumps; ++i) {
            const auto result = Decode(i);
            convert::EncodePng(*result.files.front().picture, level, png, nullptr);
            benchmark::DoNotOptimize(png.data());
        }
    }
    state.counters["entries/s"] = benchmark::Counter(double(kLumps) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Wad3ToPng)->Arg(convert::kDefaultPngLevel)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_Wad3DecodeOnly(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kLumps; ++i) benchmark::DoNotOptimize(Decode(i).files.size());
    }
    state.counters["entries/s"] = benchmark::Counter(double(kLumps) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Wad3DecodeOnly)->Unit(benchmark::kMillisecond);

void BM_PngEncodeOnly(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    std::vector<convert::Picture> pictures;
    // Decoding happens before the timed loop. The pictures are held by value because each result
    // is a temporary that ends with this statement.
    for (int i = 0; i < kLumps; ++i) pictures.push_back(*Decode(i).files.front().picture);
    std::vector<uint8_t> png;
    for (auto _ : state) {
        for (const auto& p : pictures) {
            convert::EncodePng(p, level, png, nullptr);
            benchmark::DoNotOptimize(png.data());
        }
    }
    state.counters["entries/s"] = benchmark::Counter(double(kLumps) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PngEncodeOnly)->Arg(convert::kDefaultPngLevel)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
