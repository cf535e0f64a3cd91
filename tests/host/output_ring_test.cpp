// The ring that writes standard output on a thread of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output_ring.h"

namespace qrx::host {
namespace {

// Pieces are written whole and in the order handed in, each buffer coming
// back for reuse, through more pieces than there are buffers.
TEST(OutputRing, WritesEveryPieceInOrder) {
    std::vector<std::string> written;
    OutputRing ring(
        [&written](std::string_view piece) {
            written.emplace_back(piece);
            return true;
        },
        3, 64);
    std::string buffer(ring.size(), '\0');
    std::vector<std::string> handed;
    for (int i = 0; i < 50; ++i) {
        const std::string text = "piece " + std::to_string(i);
        buffer.replace(0, text.size(), text);
        handed.push_back(text);
        ASSERT_TRUE(ring.Hand(buffer, text.size()));
        ASSERT_GE(buffer.size(), ring.size());
    }
    EXPECT_TRUE(ring.Finish());
    EXPECT_EQ(written, handed);
}

// After a write fails nothing more is written, the maker hears of it, and
// the ring reports the failure when it finishes.
TEST(OutputRing, AFailedWriteEndsTheWriting) {
    std::vector<std::string> written;
    OutputRing ring(
        [&written](std::string_view piece) {
            written.emplace_back(piece);
            return written.size() < 2;
        },
        2, 16);
    std::string buffer(ring.size(), 'x');
    bool refused = false;
    for (int i = 0; i < 1000 && !refused; ++i) refused = !ring.Hand(buffer, 4);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(ring.Finish());
    EXPECT_EQ(written.size(), 2u);
    EXPECT_FALSE(ring.Hand(buffer, 4));
}

// Pieces written on the maker's thread come after those handed in before
// them and before those handed in after, whether or not the ring's thread
// has started; a failed write, either way, ends the writing.
TEST(OutputRing, WritesHereInOrderWithHandedPieces) {
    for (const bool handFirst : {false, true}) {
        for (const std::size_t failAt : {std::size_t{0}, std::size_t{3}, std::size_t{5}}) {
            std::vector<std::string> written;
            OutputRing ring(
                [&written, failAt](std::string_view piece) {
                    written.emplace_back(piece);
                    return written.size() != failAt;
                },
                2, 16);
            std::string buffer(ring.size(), '\0');
            const auto hand = [&](const std::string& text) {
                buffer.replace(0, text.size(), text);
                return ring.Hand(buffer, text.size());
            };
            std::vector<std::string> pieces;
            for (int i = 0; i < 4; ++i) {
                pieces.push_back("piece " + std::to_string(i));
                // Handed and written here in turn, starting with either.
                const bool here = (i % 2 == 0) != handFirst;
                if (!(here ? ring.WriteHere(pieces.back()) : hand(pieces.back()))) break;
            }
            const bool finished = ring.Finish();
            SCOPED_TRACE(std::to_string(handFirst) + " " + std::to_string(failAt));
            if (failAt == 0 || failAt > 4) {
                EXPECT_TRUE(finished);
                EXPECT_EQ(written, pieces);
            } else {
                // Nothing after the failed piece is written, and the failure is reported.
                EXPECT_FALSE(finished);
                EXPECT_EQ(written, std::vector<std::string>(pieces.begin(), pieces.begin() + failAt));
                EXPECT_FALSE(ring.WriteHere("late"));
            }
        }
    }
}

}  // namespace
}  // namespace qrx::host
