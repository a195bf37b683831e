// The asset fetcher on the app's HTTP client: a large body streamed to its file while the
// disk is far behind the network.
#include "platform/assets/Fetcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/BrokenPipe.h"
#include "platform/assets/AssetFiles.h"
#include "support/IoLoop.h"
#include "support/LoopTest.h"
#include "support/TestHttpServer.h"

namespace lk {
namespace {

using test::runUntilIo;
using assets::kFetchHoldBytes;
using assets::kFetchMaxPendingBytes;
using test::TestHttpServer;

class FetcherTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    // The clock stands still: the transfer's time-out cannot fire while the test waits.
    freezeClock();
    // The test closes its end of the pipe early when it fails; the writer must not die of it.
    ignoreBrokenPipe();
  }
  TestHttpServer server;
};

// The body's file is a pipe that the test empties at most 128 KiB a frame: a disk far slower
// than loopback. The transfer must wait while the body's bytes wait for that disk, so what
// the fetcher holds in memory (taken from the network, not yet written) stays near its
// bound however long the body is, and the file still gets every byte.
TEST_F(FetcherTest, StreamedBodyWaitsForASlowDiskAndArrivesWhole) {
  std::string body(40u << 20, '\0');
  uint32_t x = 3;
  for (auto& c : body) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  server.route("GET", "/big.bin", TestHttpServer::Reply{200, body, "application/octet-stream"});

  const std::string path = writableDir + "slow.bin";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  int disk = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(disk, 0);
  const int pipeBytes = ::fcntl(disk, F_GETPIPE_SZ);
  ASSERT_GT(pipeBytes, 0);
  struct Close {
    int& fd;
    ~Close() {
      if (fd >= 0) ::close(fd);
    }
  } closeDisk{disk};

  int64_t received = 0;
  std::optional<assets::FetchResult> result;
  auto fetcher = assets::httpFetcher();
  const auto id = fetcher->getToFile(
      server.url("/big.bin"), 600,
      {.path = path, .maxBytes = int64_t{1} << 30, .onBytes = [&](int64_t n) { received = n; }},
      [&](assets::FetchResult r) { result = std::move(r); });

  std::string written;
  const auto drain = [&](size_t most) {
    char buf[64 * 1024];
    for (size_t got = 0; got < most;) {
      const ssize_t n = ::read(disk, buf, std::min(sizeof buf, most - got));
      if (n <= 0) break;
      written.append(buf, static_cast<size_t>(n));
      got += static_cast<size_t>(n);
    }
  };
  int64_t held = 0;  // the most taken from the network and not yet written
  const bool done = runUntilIo(
      [&] {
        drain(128 * 1024);
        held = std::max(held, received - static_cast<int64_t>(written.size()));
        return result.has_value();
      },
      {.maxFrames = 20000});
  if (!done) {
    // A writer blocked on the pipe would keep the worker (and the test) from ever ending.
    ::close(std::exchange(disk, -1));
    fetcher->cancel(id);
  }
  ASSERT_TRUE(done);
  drain(body.size());

  EXPECT_TRUE(result->ok) << result->error;
  EXPECT_TRUE(result->stored);
  EXPECT_EQ(result->bytes, static_cast<int64_t>(body.size()));
  EXPECT_EQ(result->md5, assets::md5OfBytes(body));
  EXPECT_EQ(written.size(), body.size());
  EXPECT_TRUE(written == body) << "the file differs from the body";
  // The disk was behind enough for the bound to matter, and the bound held: pending bytes,
  // one batch being handed over, the batch gathering, and what sits in the pipe.
  EXPECT_GT(held, kFetchMaxPendingBytes / 2);
  EXPECT_LE(held, kFetchMaxPendingBytes + 2 * static_cast<int64_t>(kFetchHoldBytes) + pipeBytes +
                      (1 << 20))
      << "held " << held << " bytes in memory";
}

// A disk that fills up while a large body streams to its file: the request fails, the line
// names the cause (from the write's errno), and no part of the file is left.
TEST_F(FetcherTest, AStreamedBodyOnAFullDiskFailsNamingTheCause) {
  const std::string body(3 * kFetchHoldBytes, 'b');
  server.route("GET", "/big.bin", TestHttpServer::Reply{200, body, "application/octet-stream"});
  const std::string path = writableDir + "full/big.bin";
  assets::setWriteFailureForTesting([path](const std::string& p) { return p == path; });
  std::optional<assets::FetchResult> result;
  assets::httpFetcher()->getToFile(server.url("/big.bin"), 600,
                                   {.path = path, .maxBytes = int64_t{1} << 30},
                                   [&](assets::FetchResult r) { result = std::move(r); });
  const bool done = runUntilIo([&] { return result.has_value(); }, {.maxFrames = 20000});
  assets::setWriteFailureForTesting({});
  ASSERT_TRUE(done);
  EXPECT_FALSE(result->ok);
  EXPECT_FALSE(result->stored);
  EXPECT_EQ(result->error, "cannot write the body to its file: no space left on the device");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace lk
