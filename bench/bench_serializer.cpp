// Encode and decode speed of ObjMgr against protobuf's generated code, on the same content:
// the lobby login answer (a filled account record with two payment accounts, 20 VIP rows,
// 10 gift rows) and the small version-info request. Ours and protobuf are timed in turn,
// repetition after repetition; each line gives the median ratio of messages per second and
// the spread (SideBySide.h). Decoding is measured against protobuf reading into a fresh arena
// (its fastest form) and, for the record, into a plain heap message.
//
//   build/bench/bench_serializer [--reps=15] [--seconds=0.05]
//   build/bench/bench_serializer --profile=lobby-decode   (one case alone for 5 s, for perf)
#include <google/protobuf/arena.h>

#include <cstdio>
#include <string>

#include "catalog/CatalogueLoader.h"
#include "catalog/ObjMgr.h"
#include "SideBySide.h"
#include "serializer_bench.pb.h"

namespace {

using lk::MessagePtr;

// Holds two messages, each built twice: as an ObjMgr object and as the protobuf class, with the
// same values. The timings compare like with like only while both stay equal, so a field added,
// dropped or changed on one side needs the same change on the other.
struct Content {
  std::shared_ptr<lk::TypeRegistry> reg = std::make_shared<lk::TypeRegistry>();
  MessagePtr lobby;
  MessagePtr version;
  lkbench::AuthSuccessLobby pbLobby;
  lkbench::GetServerVersionInfo pbVersion;

  // The catalogues are loaded before anything is filled, because make() looks types up in `reg`.
  // The loader gets the same registry that the later ObjMgr instances use.
  Content() {
    lk::CatalogueLoader loader(reg, lk::CatalogueFiles({std::string(LK_ASSETS_DIR) + "/src"}));
    auto load =
        loader.Load({lk::CatalogueModuleName("generic"), lk::CatalogueModuleName("class_def"),
                     lk::CatalogueModuleName("client_login")});
    // Without the types no message can be built, so a failed load prints its error and ends the
    // process.
    if (!load.ok()) {
      std::fprintf(stderr, "%s\n", load.error.c_str());
      std::abort();
    }
    fillLobby();
    fillVersion();
  }

  // The lookup result is used unchecked, so `name` must be a type that the loaded modules define.
  MessagePtr make(const char* name) { return reg->find(name)->Create(); }

  void fillVersion() {
    version = make("PKG_Client_Login_GetServerVersionInfo");
    (*version)["packageName"] = "com.casino.launcher";
    (*version)["type"] = 2;
    (*version)["account"] = "lucky88";
    (*version)["password"] = "s3cret-pass";
    pbVersion.set_packagename("com.casino.launcher");
    pbVersion.set_type(2);
    pbVersion.set_account("lucky88");
    pbVersion.set_password("s3cret-pass");
  }

  // Each comma joins two complete assignments, ours and then protobuf's, which keeps the two
  // halves of a field on one line.
  void fillLobby() {
    const char* guid = "6f1c2d3e-4b5a-4c7d-8e9f-a0b1c2d3e4f5";
    const char* token = "9b1f0c7e5d3a48e2b6c4f1a09d8e7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a291807";
    lobby = make("PKG_Login_Client_Auth_Success_Lobby");
    auto& m = *lobby;
    auto& p = pbLobby;
    m["lobbyToken"] = token, p.set_lobbytoken(token);
    m["username"] = guid, p.set_username(guid);
    m["accountId"] = 12345678, p.set_accountid(12345678);
    m["phone"] = "+85512345678", p.set_phone("+85512345678");
    m["gameId"] = 0, p.set_gameid(0);
    m["serviceId"] = 3, p.set_serviceid(3);
    m["money_exchange_coin"] = 1000, p.set_money_exchange_coin(1000);
    m["activity_give_type"] = 1, p.set_activity_give_type(1);
    m["slots_bet_lottery_mode"] = 2, p.set_slots_bet_lottery_mode(2);
    m["washcode_mode"] = 1, p.set_washcode_mode(1);

    // Our nested record is a separate object that joins its parent after the loop below, while
    // mutable_self() creates the protobuf one inside `pbLobby`, which owns it. `ps` is therefore
    // never freed here.
    auto self = make("PKG_ClassDef_selfAccount");
    auto& s = *self;
    auto* ps = p.mutable_self();
    s["id"] = 12345678, ps->set_id(12345678);
    s["username"] = guid, ps->set_username(guid);
    s["nickname"] = "Player_8812", ps->set_nickname("Player_8812");
    s["account_name"] = "lucky88", ps->set_account_name("lucky88");
    s["avatar_id"] = 7, ps->set_avatar_id(7);
    s["phone"] = "+85512345678", ps->set_phone("+85512345678");
    s["money"] = 12345.6789, ps->set_money(12345.6789);
    s["money_gift"] = 100.5, ps->set_money_gift(100.5);
    s["money_safe"] = 2000.0, ps->set_money_safe(2000.0);
    s["money_gift_safe"] = 0.25, ps->set_money_gift_safe(0.25);
    s["total_recharge"] = 50000.0, ps->set_total_recharge(50000.0);
    s["total_refund"] = 1200.0, ps->set_total_refund(1200.0);
    s["pay_channel_id"] = 3, ps->set_pay_channel_id(3);
    s["has_refund_purview"] = 1, ps->set_has_refund_purview(1);
    s["is_gift_money_password"] = 1, ps->set_is_gift_money_password(1);
    s["is_system_gift_money"] = 1, ps->set_is_system_gift_money(1);
    s["has_gift_money_purview"] = 1, ps->set_has_gift_money_purview(1);
    s["is_shows_signingave_button"] = 1, ps->set_is_shows_signingave_button(1);
    s["refund_min_money"] = 100.0, ps->set_refund_min_money(100.0);
    s["refund_min_remain_money"] = 10.0, ps->set_refund_min_remain_money(10.0);
    s["refund_margin"] = 50.0, ps->set_refund_margin(50.0);
    s["bankcardcount"] = 3, ps->set_bankcardcount(3);
    s["amount_of_gift"] = 321.5, ps->set_amount_of_gift(321.5);
    s["amount_of_washcode"] = 9876.25, ps->set_amount_of_washcode(9876.25);
    s["vip_level"] = 5, ps->set_vip_level(5);
    s["virtual_coin_status"] = 1, ps->set_virtual_coin_status(1);
    s["email"] = "player8812@example.com", ps->set_email("player8812@example.com");
    // Gives the accounts ids 100 and 101. The protobuf entry is in its list from the start and
    // filled in place; ours is filled first and then appended, so both lists end in the same
    // order.
    for (int i = 0; i < 2; ++i) {
      auto acc = make("PKG_ClassDef_PayChannelAccount");
      auto* pa = ps->add_pay_channel_accounts();
      (*acc)["id"] = 100 + i, pa->set_id(100 + i);
      (*acc)["pay_channel_id"] = 3, pa->set_pay_channel_id(3);
      (*acc)["name"] = "Zhang San", pa->set_name("Zhang San");
      (*acc)["card_number"] = "6222020200112233445", pa->set_card_number("6222020200112233445");
      (*acc)["bank_name"] = "ICBC", pa->set_bank_name("ICBC");
      s["pay_channel_accounts"].append(acc);
    }
    m["self"] = self;

    // The values vary by row, so the rows are not copies of one another: row 0 has enough_wash 0
    // and levelup_gift 0, row 19 has 1000 * 19 * 19 = 361000 and 190. The leading 1000.0 makes the
    // whole product a double.
    for (int i = 0; i < 20; ++i) {
      auto vip = make("PKG_ClassDef_Vip");
      auto* pv = p.add_vips();
      (*vip)["id"] = i, pv->set_id(i);
      (*vip)["enough_wash"] = 1000.0 * i * i, pv->set_enough_wash(1000.0 * i * i);
      (*vip)["fish_permillage_value"] = 1.5 + i, pv->set_fish_permillage_value(1.5 + i);
      (*vip)["slots_permillage_value"] = 2.5 + i, pv->set_slots_permillage_value(2.5 + i);
      (*vip)["levelup_gift"] = 10.0 * i, pv->set_levelup_gift(10.0 * i);
      m["vips"].append(vip);
    }
    for (int i = 0; i < 10; ++i) {
      auto gift = make("PKG_ClassDef_gift_cfg");
      auto* pg = p.add_gift_cfg();
      (*gift)["id"] = i, pg->set_id(i);
      (*gift)["enough_gift"] = 500.0 * i, pg->set_enough_gift(500.0 * i);
      (*gift)["permillage_value"] = 0.5 * i, pg->set_permillage_value(0.5 * i);
      (*gift)["levelup_value"] = 5.0 * i, pg->set_levelup_value(5.0 * i);
      m["gift_cfg"].append(gift);
    }
  }
};

// Built on the first call and shared from then on. main() makes that call before any timing, so
// loading the catalogues never counts towards a measured rate.
Content& content() {
  static Content c;
  return c;
}

// The wire bytes of `m` as the application writes them.
lk::WireData Encoded(const MessagePtr& m) {
  lk::ObjMgr om(content().reg);
  lk::WireData bb;
  om.WriteTo(bb, m);
  return bb;
}

// A decoded package must write back to the very bytes it came from, or the timings mean
// nothing.
void CheckRoundTrip(const char* name, const MessagePtr& m) {
  // Encodes, decodes and encodes again, then compares the two byte strings. This covers our side
  // only; nothing here compares our bytes with protobuf's.
  lk::ObjMgr om(content().reg);
  lk::WireData in = Encoded(m);
  lk::ReadResult r = om.ReadFrom(in);
  lk::WireData out;
  // The object is written back only after a successful read. A failure message with code 0
  // therefore means that decoding succeeded but the bytes differed.
  if (r.code == 0) om.WriteTo(out, r.object);
  if (r.code != 0 || out.view() != in.view()) {
    std::fprintf(stderr, "%s: decoding does not give back the package (code %d)\n", name, r.code);
    std::exit(1);
  }
}

// `ours` and `pb` must hold the same content. The inputs and output buffers are prepared once out
// here, so the timed lambdas contain just the work of one message.
template <class Pb>
void Run(const char* what, const MessagePtr& ours, const Pb& pb, const lkbench::Options& o,
         std::string_view profile) {
  using lkbench::Keep;
  lk::ObjMgr om(content().reg);
  lk::WireData out;
  std::string pbOut;
  lk::WireData in = Encoded(ours);
  const std::string pbIn = pb.SerializeAsString();
  std::printf("%s: %zu bytes ours, %zu bytes protobuf\n", what, in.size(), pbIn.size());

  auto encodeOurs = [&] {
    // Empties the buffer that all rounds share, so each round writes one message instead of adding
    // to the last.
    out.Clear();
    om.WriteTo(out, ours);
    Keep(out.bytes().data());
  };
  auto encodePb = [&] {
    pbOut.clear();
    pb.SerializeToString(&pbOut);
    Keep(pbOut.data());
  };
  // Each package is read into new objects, as every received package is.
  auto decodeOurs = [&] {
    // Decoding moves the read position of `in`, so each round has to go back to the first byte.
    in.SetOffset(0);
    lk::ReadResult r = om.ReadFrom(in);
    Keep(r.object.get());
  };
  auto decodeArena = [&] {
    // The arena lives for one message, so its set-up and release are part of the measured time.
    // The message belongs to it and needs no delete.
    google::protobuf::Arena arena;
    Pb* m = google::protobuf::Arena::CreateMessage<Pb>(&arena);
    bool ok = m->ParseFromString(pbIn);
    Keep(ok);
  };
  // The arena's first block handed in by the caller and reused for every package, as our
  // graphs reuse their thread's spare block.
  static std::vector<char> block(64 * 1024);
  auto decodeArenaBlock = [&] {
    google::protobuf::ArenaOptions opts;
    // The arena does not own this block, which must outlive it; being static, it does. Each arena
    // is gone before the next call begins, so the same 64 KiB can serve again, and a message
    // needing more makes the arena allocate further blocks.
    opts.initial_block = block.data();
    opts.initial_block_size = block.size();
    google::protobuf::Arena arena(opts);
    Pb* m = google::protobuf::Arena::CreateMessage<Pb>(&arena);
    bool ok = m->ParseFromString(pbIn);
    Keep(ok);
  };
  // Construction and destruction of the message both fall inside the timed call, as with the
  // arenas.
  auto decodeHeap = [&] {
    Pb m;
    bool ok = m.ParseFromString(pbIn);
    Keep(ok);
  };

  if (!profile.empty()) {
    // Takes what follows the first dash: in "lobby-decode" the dash is at index 5, so `c` is
    // "decode".
    const std::string_view c = profile.substr(profile.find('-') + 1);
    // Runs one lambda for 5 seconds, whatever --reps and --seconds say. An unknown case name gives
    // rate 0, which is printed as 0 ns instead of being divided by.
    double rate = c == "encode"    ? lkbench::RatePerSecond(encodeOurs, 5)
                  : c == "decode"  ? lkbench::RatePerSecond(decodeOurs, 5)
                  : c == "pbencode" ? lkbench::RatePerSecond(encodePb, 5)
                  : c == "pbdecode" ? lkbench::RatePerSecond(decodeArena, 5)
                                    : 0;
    // A string_view need not end in a null byte, so its length is passed along. A rate of 200000
    // messages per second prints as 5000 ns.
    std::printf("%s %.*s: %.0f ns per message\n", what, static_cast<int>(c.size()), c.data(),
                rate > 0 ? 1e9 / rate : 0.0);
    return;
  }

  const std::string w = what;
  // Generic parameters are needed because every lambda has its own type. Ours goes first in each
  // call, which is what the ">= 1.0" targets assume.
  auto spread = [&](auto& a, auto& b) {
    return lkbench::SpreadOf(lkbench::RateRatios(a, b, o.reps, o.seconds));
  };
  lkbench::PrintRatio(w + ", encode", "protobuf", spread(encodeOurs, encodePb), ">= 1.0");
  // decodeOurs is timed afresh against each of the three protobuf forms, so each ratio comes from
  // runs made side by side and not from one stored figure.
  lkbench::PrintRatio(w + ", decode", "protobuf with an arena", spread(decodeOurs, decodeArena),
                      ">= 1.0");
  lkbench::PrintRatio(w + ", decode", "protobuf, arena on a kept block",
                      spread(decodeOurs, decodeArenaBlock), ">= 1.0");
  lkbench::PrintRatio(w + ", decode", "protobuf on the heap", spread(decodeOurs, decodeHeap),
                      ">= 1.0");
  // Absolute figures, for the record: nanoseconds per message.
  std::printf("  ns per message: encode %.0f / %.0f, decode %.0f / %.0f arena / %.0f heap\n",
              1e9 / lkbench::RatePerSecond(encodeOurs, o.seconds),
              1e9 / lkbench::RatePerSecond(encodePb, o.seconds),
              1e9 / lkbench::RatePerSecond(decodeOurs, o.seconds),
              1e9 / lkbench::RatePerSecond(decodeArena, o.seconds),
              1e9 / lkbench::RatePerSecond(decodeHeap, o.seconds));
}

}  // namespace

int main(int argc, char** argv) {
  const lkbench::Options o = lkbench::ParseOptions(argc, argv);
  Content& c = content();
  // Both checks come before any timing, also in profile mode, and a mismatch ends the process with
  // status 1.
  CheckRoundTrip("lobby answer", c.lobby);
  CheckRoundTrip("small request", c.version);
  // --profile=<lobby|small>-<encode|decode|pbencode|pbdecode>
  std::string_view profile;
  // The prefix is 10 characters long, hence the offset. If the option is repeated, the last one
  // wins. The view points into argv, which lasts as long as the program.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).rfind("--profile=", 0) == 0) profile = argv[i] + 10;
  // With no profile both messages are run. "lobby-decode" selects this one alone, and a name with
  // neither prefix runs no timing at all.
  if (profile.empty() || profile.rfind("lobby-", 0) == 0)
    Run("lobby answer", c.lobby, c.pbLobby, o, profile);
  if (profile.empty() || profile.rfind("small-", 0) == 0)
    Run("small request", c.version, c.pbVersion, o, profile);
  return 0;
}
