// The hashed copy that a split's volumes go through: every piece written
// and hashed whole, and a failure or cancel of any of its stages ending it.
#include "Scratch.h"

#include "engine/files/HashedCopy.h"
#include "platform/Faults.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

class HashedCopies : public ::testing::Test {
protected:
  void TearDown() override { plat::faults::Clear(); }
  Scratch dir;
};

struct HashedCopyRun {
  std::vector<engine::Md5Digest> digests;
  int64_t moved = 0;
  std::string failure;  // what the copy threw
};

// The source's bytes one after another into pieces of these lengths, each
// into a file "out<n>" of its own.
HashedCopyRun CopyPieces(engine::HashedCopy& copy, const Scratch& dir, const fs::path& source,
                         const std::vector<int64_t>& lengths, const plat::CancelCheck& cancelled = {})
{
  HashedCopyRun run;
  plat::FileStream from(source, plat::FileAccess::ReadDenyWrite);
  std::vector<std::unique_ptr<plat::FileStream>> outs;
  std::vector<engine::CopyPiece> pieces;
  int64_t at = 0;
  for (size_t l = 0; l < lengths.size(); ++l) {
    outs.push_back(std::make_unique<plat::FileStream>(dir.Path("out" + std::to_string(l)), plat::FileAccess::CreateNew));
    pieces.push_back({&from, at, outs.back().get(), 0, lengths[l]});
    at += lengths[l];
  }
  try {
    run.digests = copy.Copy(pieces, [&](int64_t bytes) { run.moved += bytes; }, cancelled);
  } catch (const plat::CopyStopped&) {
    run.failure = "stopped";
  } catch (const plat::FileError& e) {
    run.failure = e.what();
  }
  return run;
}

}  // namespace

// Pieces of several MiB go through more rounds than the copy keeps in flight
// and end in different rounds, some in part of a block: every file holds its
// range and every digest is its MD5.
TEST_F(HashedCopies, WriteAndHashEveryPieceWhole)
{
  engine::HashedCopy copy;
  const int64_t mib = int64_t(1) << 20;
  std::vector<int64_t> many;
  for (size_t l = 0; l < copy.Width(); ++l) many.push_back(int64_t(l) * 300007 + 1);
  const std::vector<std::vector<int64_t>> cases = {
      {5 * mib + 13, 1, 0, 64, 2 * mib - 1, mib + 64},
      {3 * mib + 7},
      many,
  };
  for (std::vector<int64_t> lengths : cases) {
    lengths.resize(std::min(lengths.size(), copy.Width()));
    SCOPED_TRACE(lengths.size());
    Scratch out;
    int64_t total = 0;
    for (const int64_t length : lengths) total += length;
    const std::string data = Pattern(total, int(lengths.size()));
    const HashedCopyRun run = CopyPieces(copy, out, dir.Write("s", data), lengths);
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.moved, total);
    ASSERT_EQ(run.digests.size(), lengths.size());
    int64_t at = 0;
    for (size_t l = 0; l < lengths.size(); ++l) {
      const std::string piece = data.substr(size_t(at), size_t(lengths[l]));
      at += lengths[l];
      EXPECT_TRUE(run.digests[l] == engine::Md5::Hash(piece.data(), piece.size())) << "piece " << l;
      EXPECT_TRUE(ReadAll(out.Path("out" + std::to_string(l))) == piece) << "piece " << l;
    }
  }
}

#ifndef _WIN32  // faults spell paths with '/'
// A failure of the reading, of the writing on its thread, or a cancel, ends
// a long copy with it, whichever stage meets it.
TEST_F(HashedCopies, EndWithTheFailureOfAnyStage)
{
  using plat::faults::Op;
  const int64_t mib = int64_t(1) << 20;
  const fs::path source = dir.Write("s", Pattern(12 * mib));
  Scratch out;
  struct Case {
    const char* what;
    std::optional<plat::faults::Fault> fault;
    int cancelAfter;  // asks of the cancel check, or -1
    std::string failure;
  };
  const Case cases[] = {
      {"reading", FaultOn(Op::Read, plat::DisplayPath(source), 3 * mib, std::make_error_code(std::errc::io_error)), -1,
       "Cannot read " + Quoted(source) + ": Input/output error."},
      {"writing", FaultOn(Op::Write, "out1", mib, std::make_error_code(std::errc::no_space_on_device)), -1,
       "Cannot write " + Quoted(out.Path("out1")) + ": No space left on device."},
      {"a cancel", std::nullopt, 4, "stopped"},
  };
  engine::HashedCopy copy;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int l = 0; l < 3; ++l) fs::remove(out.Path("out" + std::to_string(l)));
    if (c.fault) plat::faults::Arm(*c.fault);
    int asks = 0;
    const std::vector<int64_t> lengths(std::min<size_t>(3, copy.Width()), 4 * mib);
    const HashedCopyRun run =
        CopyPieces(copy, out, source, lengths, [&] { return c.cancelAfter >= 0 && ++asks > c.cancelAfter; });
    plat::faults::Clear();
    EXPECT_EQ(run.failure, c.failure);
  }
}
#endif
