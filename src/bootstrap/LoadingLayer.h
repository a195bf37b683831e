#pragma once
// The start-up shell's loading screen: a background, a logo, a progress bar with a percent
// text and a line of tips. The shell shows it while it fetches the navigation configuration,
// the update flows drive its bar, and the login screen keeps one as its loading strip.
//
// Layout "bootstrap/res/csb/Download.csb" (loaded through the guarded loader, translated).
// Nodes: "panel" (a direct child, scaled and centred) holding "percent" (text), "loading_bar"
// (bar), "bar_fg" (image) and optionally "tips" (text); "bg" (the direct child is scaled and
// centred; the first "bg" anywhere takes a custom background) and optionally "logo".
//
// Each time it enters the stage it sets itself up again (bar hidden and at 0 percent, custom
// logo, logo switch and custom background of the packaging configuration applied), scales
// itself to the screen and starts a per-frame update that shows the bar's whole percent in the
// percent text; leaving the stage ends the update. Its operations work only once it has
// entered. A layout that lacks a node it needs gives a log line; the screen then stays as
// loaded and its operations do nothing.
//
// The packaging configuration is the global `BuildConfig`, a JSON object in the Env slot of
// that name.
//
// Module `bootstrap.src.LoadingLayer`.
#include <memory>
#include <string>

#include "platform/engine/Node.h"
#include "platform/engine/Scheduler.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/engine/ui/LoadingBar.h"
#include "platform/engine/ui/Text.h"

namespace lk::bootstrap {

class LoadingLayer : public engine::Node {
 public:
  static constexpr const char* kLayout = "bootstrap/res/csb/Download.csb";
  static constexpr const char* kCustomLogo = "bootstrap/res/custom/logo.png";

  // nullptr (logged by the loader) when the layout is missing or bad.
  static std::shared_ptr<LoadingLayer> create();
  std::string kind() const override { return "LoadingLayer"; }

  void onEnter() override;
  void onExit() override;

  bool InitUI();
  void AdjustUI();
  // Clamps the rate to 0..1 and moves the bar to floor(rate * 100) percent in 0.3 s; a move
  // still running is not stopped, so the last one started sets the final percent. While the
  // last move started still heads for the same percent, it goes on untouched: a caller that
  // sets the same rate every poll sees the bar reach it.
  void setRate(double rate);
  // Stops the bar's move, if one runs, and puts the bar at floor(rate * 100) percent at once
  // (clamped as setRate clamps), with the percent text showing it in the same frame; the next
  // setRate starts a new move from there.
  void setRateAtOnce(double rate);
  void OnTick();
  void showLoading(bool show = true);
  void setTips(const std::string& msg);
  // Shows msg in the percent text until the next frame's percent replaces it.
  void setErrorString(const std::string& msg);

  // A demonstration: a new loading screen on the running scene whose rate goes from -0.8 to
  // 1.45 in steps of 0.25 every 0.5 s; then the screen is removed.
  static void Test();

  std::shared_ptr<engine::Text> percent() const { return percent_.lock(); }
  std::shared_ptr<engine::LoadingBar> loadingBar() const { return loadingBar_.lock(); }
  std::shared_ptr<engine::ImageView> barBg() const { return barBg_.lock(); }
  std::shared_ptr<engine::Text> tips() const { return tips_.lock(); }

 private:
  // Sets the bar and, in the same frame, the percent text.
  void putBarAt(double percent);

  std::weak_ptr<engine::Text> percent_;
  std::weak_ptr<engine::LoadingBar> loadingBar_;
  std::weak_ptr<engine::ImageView> barBg_;
  std::weak_ptr<engine::Text> tips_;
  std::weak_ptr<engine::Action> move_;  // the last move of the bar, while it runs
  double moveTo_ = -1;
};

}  // namespace lk::bootstrap
