// Every tile of a Build ART file of about 500 KiB turned into PNG: the whole
// conversion, the tile decoding alone and the PNG encoding alone, so that
// the encoder's share shows. The palette comes from a PALETTE.DAT beside the
// ART file, looked up once for the run as `qrx extract --convert` does
// (palette argument 2) or for every tile without the run's memo (0), or
// from --palette (1), which skips that look-up.
#include <benchmark/benchmark.h>

#include "converter.h"
#include "png_writer.h"
#include "temp_dir.h"

namespace {

using namespace qrx;

constexpr std::size_t kArtBytes = 500 * 1024;

struct Tile {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;  // column by column, as the ART file stores them
};

struct ArtFile {
    test::TempDir dir;  // holds the PALETTE.DAT beside the (unwritten) ART file
    std::string archive;
    std::string folder;
    std::vector<Tile> tiles;
    convert::Palette palette{};
};

void Fill(ArtFile* a) {
    a->archive = a->dir / "TILES000.ART";
    a->folder = a->dir.path().string();
    // A PALETTE.DAT: 256 colours of 6-bit values, then a shade count and one table.
    std::vector<uint8_t> dat;
    for (int i = 0; i < 256; ++i) dat.insert(dat.end(), {uint8_t(i % 64), uint8_t(63 - i % 64), uint8_t(i / 4)});
    dat.insert(dat.end(), {1, 0});
    dat.insert(dat.end(), 256, 0);
    test::WriteFile(a->dir / "PALETTE.DAT", dat);
    for (int i = 0; i < 256; ++i) a->palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    // Tiles run from 16x16 sprites to 256x128 walls and skies; keep a mix.
    const int32_t sides[][2] = {{16, 16}, {32, 32}, {64, 64}, {64, 128}, {128, 128}, {256, 128}};
    std::size_t total = 0;
    for (int i = 0; total < kArtBytes; ++i) {
        const auto& s = sides[i % 6];
        Tile t;
        t.name = "tile #" + std::to_string(i) + ".tex";
        t.width = s[0];
        t.height = s[1];
        t.bytes.resize(static_cast<std::size_t>(s[0]) * s[1]);
        for (std::size_t p = 0; p < t.bytes.size(); ++p) t.bytes[p] = uint8_t((p * 7 + p / 64) % 256);
        total += t.bytes.size();
        a->tiles.push_back(std::move(t));
    }
}

// Made once; its folder goes when the program ends.
const ArtFile& Art() {
    static ArtFile art;
    static const bool filled = (Fill(&art), true);
    (void)filled;
    return art;
}

enum PaletteSource { kBesideEachTile = 0, kUserPalette = 1, kBesideOnce = 2 };

convert::ConvertResult Decode(const Tile& t, int source, convert::PaletteMemo* memo) {
    const ArtFile& art = Art();
    const convert::ConverterRow* row = convert::FindConverter("multiformat", "ART", t.name, t.width, t.height);
    convert::ConvertInput in;
    in.driver = "multiformat";
    in.format = "ART";
    in.entryName = t.name;
    in.dataX = t.width;
    in.dataY = t.height;
    in.bytes = t.bytes;
    in.archivePath = art.archive;
    in.archiveFolder = art.folder;
    in.userPalette = source == kUserPalette ? &art.palette : nullptr;
    in.memo = source == kBesideOnce ? memo : nullptr;
    return row->convert(in);
}

void Counters(benchmark::State& state) {
    const double tiles = double(Art().tiles.size());
    state.counters["entries/s"] = benchmark::Counter(tiles * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["tiles"] = tiles;
}

// Args: PNG level, palette source.
void BM_ArtToPng(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const int source = static_cast<int>(state.range(1));
    std::vector<uint8_t> png;
    for (auto _ : state) {
        convert::PaletteMemo run;  // one per pass: a pass is one qrx run over the file
        for (const Tile& t : Art().tiles) {
            const auto result = Decode(t, source, &run);
            convert::EncodePng(*result.files.front().picture, level, png, nullptr);
            benchmark::DoNotOptimize(png.data());
        }
    }
    Counters(state);
}
BENCHMARK(BM_ArtToPng)
    ->Args({convert::kDefaultPngLevel, kBesideOnce})
    ->Args({convert::kDefaultPngLevel, kBesideEachTile})
    ->Args({convert::kDefaultPngLevel, kUserPalette})
    ->Args({6, kBesideOnce})
    ->Args({9, kBesideOnce})
    ->Unit(benchmark::kMillisecond);

void BM_ArtDecodeOnly(benchmark::State& state) {
    const int source = static_cast<int>(state.range(0));
    for (auto _ : state) {
        convert::PaletteMemo run;
        for (const Tile& t : Art().tiles) benchmark::DoNotOptimize(Decode(t, source, &run).files.size());
    }
    Counters(state);
}
BENCHMARK(BM_ArtDecodeOnly)->Arg(kBesideOnce)->Arg(kBesideEachTile)->Arg(kUserPalette)->Unit(benchmark::kMillisecond);

void BM_ArtPngEncodeOnly(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    std::vector<convert::Picture> pictures;
    for (const Tile& t : Art().tiles) pictures.push_back(*Decode(t, kUserPalette, nullptr).files.front().picture);
    std::vector<uint8_t> png;
    for (auto _ : state) {
        for (const auto& p : pictures) {
            convert::EncodePng(p, level, png, nullptr);
            benchmark::DoNotOptimize(png.data());
        }
    }
    Counters(state);
}
BENCHMARK(BM_ArtPngEncodeOnly)->Arg(convert::kDefaultPngLevel)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
