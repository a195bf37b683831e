#include "platform/render/WindowRenderer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/EngineHooks.h"
#include "platform/engine/TextMetrics.h"
#include "platform/engine/ui/EditBox.h"
#include "platform/engine/ui/ScrollView.h"

namespace lk::render {

namespace {

using engine::Node;

// How far one notch of the wheel scrolls, in design units.
constexpr double kWheelStep = 40;

// Searches depth first, a node before its children, and returns the first box being edited, or
// null.
std::shared_ptr<engine::EditBox> findEditing(const Node::Ptr& n) {
  if (!n) return nullptr;
  if (auto e = std::dynamic_pointer_cast<engine::EditBox>(n); e && e->isEditing()) return e;
  for (const auto& c : n->getChildren())
    if (auto hit = findEditing(c)) return hit;
  return nullptr;
}

std::shared_ptr<engine::EditBox> editingBox() {
  auto* d = engine::Director::current();
  return findEditing(d ? d->getRunningScene() : nullptr);
}

// The scroll view drawn last (so top-most) that shows the point.
void topScrollView(const Node::Ptr& n, engine::Vec2 world, std::shared_ptr<engine::ScrollView>& hit) {
  // A hidden node hides its whole subtree, so nothing below it can take the wheel.
  if (!n->isVisible()) return;
  auto sv = std::dynamic_pointer_cast<engine::ScrollView>(n);
  if (sv && sv->containsWorldPoint(world) && sv->isWorldPointUnclipped(world)) hit = sv;
  // Children come after their parent and later siblings after earlier ones, and each match
  // replaces the one before, so an inner scroll view wins over the one around it.
  for (const auto& c : n->getChildren()) topScrollView(c, world, hit);
}

// The text without its last character.
std::string dropLastCharacter(const std::string& s) {
  const size_t n = engine::countCharacters(s);
  // Counts characters, not bytes, so a character of several UTF-8 bytes is removed whole.
  return n == 0 ? s : std::string(engine::firstCharacters(s, n - 1));
}

}  // namespace

std::unique_ptr<WindowRenderer> WindowRenderer::open(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = std::string("no display for a window: ") + SDL_GetError();
    return nullptr;
  }
  // When no display can be reached SDL falls back to its offscreen or dummy driver, whose
  // window nobody sees: the app would run on, invisible and waiting for clicks that never
  // come. Those drivers are taken only when SDL_VIDEODRIVER names them.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
    if (error) {
      const char* display = SDL_getenv("DISPLAY");
      *error = "no display for a window: none could be opened (DISPLAY=" +
               std::string(display ? display : "") + ")";
    }
    // SDL counts its subsystem starts, so each failure after the start gives one back.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  const engine::Size frame = host().director.getOpenGLView().getFrameSize();
  SDL_Window* w = SDL_CreateWindow("launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   static_cast<int>(frame.width), static_cast<int>(frame.height),
                                   SDL_WINDOW_RESIZABLE);
  if (!w) {
    if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // A renderer that waits for the display's refresh is tried first, then SDL's software one.
  SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
  if (!r) {
    if (error) *error = std::string("cannot draw in the window: ") + SDL_GetError();
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // From here the object owns the window and renderer, and its destructor releases them.
  auto out = std::unique_ptr<WindowRenderer>(new WindowRenderer(w, r));
  if (!out->painter_->hasFont()) engine::log("window: " + out->painter_->fontError());
  return out;
}

WindowRenderer::WindowRenderer(SDL_Window* window, SDL_Renderer* renderer)
    : window_(window),
      renderer_(renderer),
      painter_(std::make_unique<Painter>(renderer)),
      watch_(std::make_unique<XWindowWatch>(window)) {
  lastFrame_ = host().director.getOpenGLView().getFrameSize();
  SDL_StartTextInput();
}

WindowRenderer::~WindowRenderer() {
  if (watch_->gone() && !watch_->lost()) {
    // SDL waits for the unmapping of a window it still takes for shown before it destroys
    // it; the server's answers and events about the lost window are taken in first.
    watch_->sync();
    if (!watch_->lost()) SDL_PumpEvents();
  }
  if (watch_->lost()) {
    // Every step of SDL's clean-up sends requests to the display, and on a dead connection
    // Xlib only piles them up (and closing SDL's other connection to it would end the
    // process). The window, the renderer and their textures are left as they are, unused:
    // the process is ending.
    painter_->abandonTextures();
    painter_.reset();
    watch_.reset();
    return;
  }
  SDL_StopTextInput();
  painter_.reset();
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  // The errors of destroying a window that is already gone still reach the watch.
  watch_.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

SDL_Rect WindowRenderer::fit(engine::Size visible, int width, int height) {
  if (visible.width <= 0 || visible.height <= 0 || width <= 0 || height <= 0)
    return {0, 0, std::max(width, 0), std::max(height, 0)};
  const double scale = std::min(width / visible.width, height / visible.height);
  const int w = std::min(width, static_cast<int>(std::lround(visible.width * scale)));
  const int h = std::min(height, static_cast<int>(std::lround(visible.height * scale)));
  return {(width - w) / 2, (height - h) / 2, w, h};
}

SDL_Rect WindowRenderer::shown() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return fit(host().director.getVisibleSize(), w, h);
}

engine::Vec2 WindowRenderer::toWorld(int x, int y) const {
  const SDL_Rect a = shown();
  const engine::Size visible = host().director.getVisibleSize();
  const double scale = visible.width > 0 && a.w > 0 ? a.w / visible.width : 1;
  return {(x - a.x) / scale, visible.height - (y - a.y) / scale};
}

SDL_Point WindowRenderer::toWindow(engine::Vec2 world) const {
  const SDL_Rect a = shown();
  const engine::Size visible = host().director.getVisibleSize();
  const double scale = visible.width > 0 && a.w > 0 ? a.w / visible.width : 1;
  return {a.x + static_cast<int>(std::lround(world.x * scale)),
          a.y + static_cast<int>(std::lround((visible.height - world.y) * scale))};
}

void WindowRenderer::input() {
  SDL_Event e;
  // Reading events talks to the display; once its connection is lost, nothing more is asked.
  while (!watch_->lost() && SDL_PollEvent(&e)) handle(e);
  if (ended_) return;
  if (watch_->lost()) {
    // The X server ended, or the connection to it was cut (`xdotool windowkill`): the app
    // ends as when the window is closed, without the window.
    ended_ = true;
    engine::log("window: the display was lost; the app ends");
    host().director.end();
  } else if (watch_->gone()) {
    // Another program destroyed the window: the app ends as when the window is closed.
    ended_ = true;
    engine::log("window: the window was destroyed by another program; the app ends");
    host().director.end();
  }
}

void WindowRenderer::handle(const SDL_Event& e) {
  auto& director = host().director;
  auto& touches = director.getTouchDispatcher();
  switch (e.type) {
    case SDL_QUIT:
      director.end();
      break;
    case SDL_SYSWMEVENT:
      watch_->see(e.syswm.msg);
      break;
    case SDL_WINDOWEVENT:
      // A window the user resized keeps the view as it is: the screens were laid out for
      // its visible size, so the picture is only scaled into the new shape (see frame()).
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) director.end();
      dirty_ = true;
      break;
    case SDL_MOUSEBUTTONDOWN: {
      if (e.button.button != SDL_BUTTON_LEFT) break;
      const engine::Vec2 p = toWorld(e.button.x, e.button.y);
      // A press anywhere but on the edit box being edited ends its editing.
      if (auto box = editingBox(); box && !box->containsWorldPoint(p)) box->closeKeyboard();
      pressed_ = true;
      touches.dispatch(engine::TouchPhase::Began, ++touchId_, p);
      break;
    }
    case SDL_MOUSEMOTION:
      if (pressed_)
        touches.dispatch(engine::TouchPhase::Moved, touchId_, toWorld(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT || !pressed_) break;
      pressed_ = false;
      touches.dispatch(engine::TouchPhase::Ended, touchId_, toWorld(e.button.x, e.button.y));
      break;
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      scrollUnder(toWorld(x, y), e.wheel.x, e.wheel.y);
      break;
    }
    case SDL_TEXTINPUT:
      if (auto box = editingBox()) box->insertText(box->getText() + e.text.text);
      break;
    case SDL_KEYDOWN: {
      auto box = editingBox();
      if (!box) break;
      const SDL_Keycode k = e.key.keysym.sym;
      if (k == SDLK_BACKSPACE) box->insertText(dropLastCharacter(box->getText()));
      if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_ESCAPE) box->closeKeyboard();
      break;
    }
    default:
      break;
  }
}

void WindowRenderer::scrollUnder(engine::Vec2 world, int wheelX, int wheelY) {
  auto* d = engine::Director::current();
  auto scene = d ? d->getRunningScene() : nullptr;
  if (!scene) return;
  std::shared_ptr<engine::ScrollView> hit;
  topScrollView(scene, world, hit);
  if (!hit) return;
  // The wheel turned towards the user shows what lies further down (or further right).
  const bool horizontal = hit->getDirection() == engine::ScrollView::Direction::Horizontal;
  // One notch towards the user has wheelY -1, so step is 40 and a vertical view gets (0, 40). A
  // horizontal view prefers sideways movement: wheelX 1 gives (-40, 0). Without any, it follows
  // the ordinary wheel.
  const double step = (horizontal ? (wheelX != 0 ? wheelX : -wheelY) : -wheelY) * kWheelStep;
  hit->scrollContent(horizontal ? engine::Vec2{-step, 0} : engine::Vec2{0, step});
}

void WindowRenderer::frame() {
  // Nothing can be drawn into a window that is gone, or on a display that is lost; the app
  // is ending.
  if (watch_->gone() || watch_->lost()) return;
  auto& view = host().director.getOpenGLView();
  if (view.getFrameSize() != lastFrame_) {
    // The app chose another frame size (its orientation): the window follows.
    lastFrame_ = view.getFrameSize();
    SDL_SetWindowSize(window_, static_cast<int>(lastFrame_.width),
                      static_cast<int>(lastFrame_.height));
    dirty_ = true;
  }
  DrawList list = buildRunningSceneDrawList();
  const engine::Size visible = host().director.getVisibleSize();
  if (!dirty_ && last_ && *last_ == list && visible == lastVisible_) return;
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  painter_->paint(list, visible, fit(visible, w, h));
  SDL_RenderPresent(renderer_);
  ++paints_;
  dirty_ = false;
  last_ = std::move(list);
  lastVisible_ = visible;
}

}  // namespace lk::render
