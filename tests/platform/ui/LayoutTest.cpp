// The four screens' layouts as shipped, laid out on the screen sizes the app is made for, in
// both languages: every text's laid-out lines fit its box, every icon is one the renderer
// draws, every screen's busy overlay has its turning spinner, and no toast is in a finger's
// way.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "content/ChainProgress.h"
#include "desktop/Launch.h"
#include "layouthelpers/Loader.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/engine/Runtime.h"
#include "platform/render/Icons.h"
#include "platform/system/Phrases.h"
#include "platform/text/TextRaster.h"
#include "platform/ui/UiSystem.h"
#include "platform/ui/Widgets.h"

namespace ovrenta {
namespace {

namespace fs = std::filesystem;

const fs::path kAssets = fs::path(OVRENTA_SOURCE_DIR) / "assets";
const char* const kScreens[] = {"Main", "Client", "Campaign", "Augmented"};
const Vec2 kSizes[] = {{540, 960}, {720, 1280}, {1080, 1920}, {1440, 3040}, {1920, 1080}};
const char* const kLanguages[] = {"es", "en"};

// Texts that the screens fill in while they run, by object name: every phrase that can land
// there; and the longest line of the download progress.
const std::map<std::string, std::vector<std::string>>& filledTexts() {
  static const std::map<std::string, std::vector<std::string>> texts = {
      {"Error", {"NoExisteCodigo"}},
      {"LoaderText", {"Internet", "Loading", "assets", "NoInternetdb"}},
      {"ToastText",
       {"NoInternet", "NoInternet2", "ErrorConexion", "Eliminado", "Error", "NoCamera",
        "PageCannotOpen"}},
  };
  return texts;
}

struct Screen {
  Log log;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<UiSystem> ui;

  Screen(const std::string& name, Vec2 size, const std::string& lang) {
    log.silence();
    Runtime::Services services;
    auto phrases = Phrases::load(kAssets / "phrases" / (lang + ".json"));
    EXPECT_TRUE(phrases) << phrases.error().message;
    if (phrases) services.phrases = std::make_unique<Phrases>(std::move(*phrases));
    runtime = std::make_unique<Runtime>(log, TimeMode::Virtual, std::move(services));
    runtime->setScreenSize(size);
    runtime->setAssetsDir(kAssets);
    registerViewerKinds(runtime->registry());
    ui = std::make_unique<UiSystem>(*runtime);
    auto loaded = LayoutLoader::loadFile(kAssets / "layouts" / (name + ".json"), runtime->scene());
    EXPECT_TRUE(loaded) << loaded.error().message;
    // Grids and fitters place their children; nothing of the screen starts.
    for (int i = 0; i < 3; ++i) ui->layout();
  }
  template <typename T>
  std::vector<T*> all() const {
    return runtime->scene().findComponents<T>(Inactive::Include);
  }
};

// The share of an input field's height its text takes (the renderer's).
constexpr float kInputTextShare = 0.4f;

struct Fit {
  std::string what;
  std::string text;
  Rect box;
  float pixelSize;
  float minPixelSize = 0;  // what it may shrink to (Text::minFontSize)
};

// Texts the catalogue fills in, by object name: names as long as a business may give them.
const std::map<std::string, std::string>& catalogueTexts() {
  static const std::map<std::string, std::string> texts = {
      {"Name", "Promoción de Navidad, Reyes y Año Nuevo 2027 en todas las tiendas"},
      {"Business", "Mercado Central de Abastos y Galerías Comerciales del Norte"},
  };
  return texts;
}

// Every text a person can see on the screen, with what it may say.
std::vector<Fit> textsOf(Screen& screen) {
  const Phrases& phrases = screen.runtime->phrases();
  std::vector<Fit> fits;
  for (Text* t : screen.all<Text>()) {
    auto* rect = t->object().getComponent<RectTransform>();
    if (rect == nullptr) continue;
    std::vector<std::string> says;
    if (!t->phrase.empty()) {
      says.push_back(phrases.text(t->phrase));
    } else if (auto it = filledTexts().find(t->object().name()); it != filledTexts().end()) {
      for (const auto& p : it->second) says.push_back(phrases.text(p));
    } else if (auto named = catalogueTexts().find(t->object().name());
               named != catalogueTexts().end()) {
      says.push_back(named->second);
    } else if (t->object().name() == "LoaderProgress") {
      says.push_back(ChainProgress::text(12, 12, 999 * 1024 * 1024, 999 * 1024 * 1024));
    } else if (!t->text.empty()) {
      says.push_back(t->text);
    }
    for (const auto& s : says)
      fits.push_back({t->object().path(), s, rect->worldRect(), t->pixelSize(), t->minPixelSize()});
  }
  // An input field's placeholder, as the renderer sizes it.
  for (InputField* field : screen.all<InputField>()) {
    Rect box = field->object().getComponent<RectTransform>()->worldRect();
    std::string shown = field->placeholderPhrase.empty() ? field->placeholder
                                                         : phrases.text(field->placeholderPhrase);
    fits.push_back({field->object().path(), shown, box, box.height * kInputTextShare});
  }
  return fits;
}

TEST(Layouts, EveryTextFitsItsBoxOnEveryScreenSizeInEveryLanguage) {
  auto file = findUiFont(kAssets);
  ASSERT_TRUE(file) << file.error().message;
  auto font = FontFace::load(*file);
  ASSERT_TRUE(font) << font.error().message;
  int checked = 0;
  for (const char* lang : kLanguages) {
    for (Vec2 size : kSizes) {
      for (const char* name : kScreens) {
        Screen screen(name, size, lang);
        auto fits = textsOf(screen);
        // The options menu's items, once it is open.
        for (Dropdown* d : screen.all<Dropdown>()) d->show();
        screen.ui->layout();
        for (Dropdown* d : screen.all<Dropdown>()) {
          Object* list = screen.runtime->scene().find("Canvas/" + d->object().name() + "List",
                                                      Inactive::Include);
          ASSERT_NE(list, nullptr);
          for (std::size_t i = 0; i < list->childCount(); ++i) {
            auto* label = list->child(i)->getComponentInChildren<Text>(Inactive::Include);
            auto* rect = label->object().getComponent<RectTransform>();
            fits.push_back(
                {label->object().path(), d->shownLabel(i), rect->worldRect(), label->pixelSize()});
          }
        }
        for (const Fit& f : fits) {
          int width = static_cast<int>(std::lround(f.box.width));
          int height = static_cast<int>(std::lround(f.box.height));
          TextStyle style;
          style.pixelSize = f.pixelSize;
          TextExtent extent = measureText(**font, f.text, width, style);
          // A text that may shrink fits if it does at its smallest.
          if (f.minPixelSize > 0 && (extent.width > width || extent.height > height)) {
            style.pixelSize = f.minPixelSize;
            extent = measureText(**font, f.text, width, style);
          }
          EXPECT_TRUE(width > 0 && extent.width <= width && extent.height <= height)
              << name << " " << size.x << "x" << size.y << " " << lang << ": " << f.what << " \""
              << f.text << "\" takes " << extent.width << "x" << extent.height << " in "
              << extent.lines << " lines, its box is " << width << "x" << height;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 200);
}

bool within(const Object* o, const Object* ancestor) {
  for (; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

// Pixels between two rectangles along the axis they are apart on; 0 or less where they touch
// or overlap.
float gapBetween(const Rect& a, const Rect& b) {
  const float gapX = std::max(b.x - (a.x + a.width), a.x - (b.x + b.width));
  const float gapY = std::max(b.y - (a.y + a.height), a.y - (b.y + b.height));
  return std::max(gapX, gapY);
}

// Every control a layout places is on the screen, big enough for a finger, and clear of the
// other controls shown with it (a finger meant for one must not land on its neighbour), at
// every size.
TEST(Layouts, EveryControlIsOnTheScreenAndFingerSizedOnEverySize) {
  constexpr float kFinger = 40;  // pixels
  constexpr float kApart = 8;    // pixels between two controls shown at once
  for (Vec2 size : kSizes) {
    for (const char* name : kScreens) {
      Screen screen(name, size, "es");
      std::vector<const Object*> controls;
      for (Button* b : screen.all<Button>()) controls.push_back(&b->object());
      for (Dropdown* d : screen.all<Dropdown>()) controls.push_back(&d->object());
      for (const Object* control : controls) {
        const Object& o = *control;
        if (o.path().find("Template") != std::string::npos) continue;  // copied, then placed
        Rect r = o.getComponent<RectTransform>()->worldRect();
        EXPECT_TRUE(r.x >= -0.5f && r.y >= -0.5f && r.x + r.width <= size.x + 0.5f &&
                    r.y + r.height <= size.y + 0.5f && r.width >= kFinger && r.height >= kFinger)
            << name << " " << size.x << "x" << size.y << ": " << o.path() << " at " << r.x << ","
            << r.y << " " << r.width << "x" << r.height;
      }
      for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
          const Object& a = *controls[i];
          const Object& b = *controls[j];
          if (!a.activeInHierarchy() || !b.activeInHierarchy() || within(&a, &b) || within(&b, &a))
            continue;
          const float gap = gapBetween(a.getComponent<RectTransform>()->worldRect(),
                                       b.getComponent<RectTransform>()->worldRect());
          EXPECT_GE(gap, kApart) << name << " " << size.x << "x" << size.y << ": " << a.path()
                                 << " and " << b.path() << " are " << gap << " px apart";
        }
    }
  }
}

// A toast says something for a few seconds; on the start, client and campaign screens it stands
// clear of the controls a person may be reaching for meanwhile (on the camera view it lies over
// the tool bar: above it, it would cover the link buttons over the print).
TEST(Layouts, ToastsStandClearOfTheControlsOnEverySize) {
  for (Vec2 size : kSizes) {
    for (const char* name : {"Main", "Client", "Campaign"}) {
      Screen screen(name, size, "es");
      Object* toast = screen.runtime->scene().find("Canvas/Toast", Inactive::Include);
      ASSERT_NE(toast, nullptr) << name;
      const Rect t = toast->getComponent<RectTransform>()->worldRect();
      for (Button* b : screen.all<Button>()) {
        const Object& o = b->object();
        if (!o.activeInHierarchy() || within(&o, toast)) continue;
        EXPECT_GE(gapBetween(o.getComponent<RectTransform>()->worldRect(), t), 0)
            << name << " " << size.x << "x" << size.y << ": the toast lies over " << o.path();
      }
    }
  }
}

// The client's header picture is at most the reference width, centred; its logo stands under
// it and its campaign cards in the middle, also on a landscape screen far wider than the header.
TEST(Layouts, TheClientsLogoAndCampaignsStandUnderItsHeaderOnEverySize) {
  for (Vec2 size : kSizes) {
    SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
    Screen screen("Client", size, "es");
    Object* grid = screen.runtime->scene().find("Canvas/Campaigns");
    Object* logo = screen.runtime->scene().find("Canvas/Logo");
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(logo, nullptr);
    for (const char* card : {"campaign0", "campaign1"})
      grid->addChild(card).addComponent<RectTransform>();
    for (int i = 0; i < 2; ++i) screen.ui->layout();
    float header = 1080 * size.y / 1920;  // the canvas follows the screen's height
    Rect l = logo->getComponent<RectTransform>()->worldRect();
    EXPECT_GE(l.x, 0);
    EXPECT_LE(l.x + l.width, size.x);
    EXPECT_GE(l.x, (size.x - header) / 2);
    EXPECT_LE(l.x + l.width, (size.x + header) / 2 + 0.5f);
    Rect first = grid->child(0)->getComponent<RectTransform>()->worldRect();
    Rect second = grid->child(1)->getComponent<RectTransform>()->worldRect();
    EXPECT_NEAR(first.x, size.x - (second.x + second.width), 1.5f);
  }
}

TEST(Layouts, PhrasesIconsSpinnersAndToastsOnEveryScreen) {
  for (const char* name : kScreens) {
    SCOPED_TRACE(name);
    Screen screen(name, {1080, 1920}, "es");
    // Every phrase a layout names is written in both languages.
    std::vector<std::string> named;
    for (Text* t : screen.all<Text>()) named.push_back(t->phrase);
    for (InputField* f : screen.all<InputField>()) named.push_back(f->placeholderPhrase);
    for (Dropdown* d : screen.all<Dropdown>())
      named.insert(named.end(), d->labels.begin(), d->labels.end());
    for (const char* lang : kLanguages) {
      auto phrases = Phrases::load(kAssets / "phrases" / (std::string(lang) + ".json"));
      ASSERT_TRUE(phrases);
      for (const auto& phrase : named)
        EXPECT_TRUE(phrase.empty() || phrases->has(phrase)) << lang << " lacks " << phrase;
    }
    for (VectorIcon* icon : screen.all<VectorIcon>())
      EXPECT_TRUE(iconPicture(icon->icon, 32, 0, icon->color))
          << icon->object().path() << " " << icon->icon;
    for (RawImage* raw : screen.all<RawImage>()) {
      if (raw->icon.empty()) continue;
      EXPECT_TRUE(iconPicture(raw->icon, 32, 0, raw->color)) << raw->icon;
    }
    // The busy overlay turns its spinner, and dims the screen under it enough that the texts
    // there do not read through its own message and spinner.
    Object* spinner = screen.runtime->scene().find("Canvas/Loader/Spinner", Inactive::Include);
    ASSERT_NE(spinner, nullptr);
    ASSERT_NE(spinner->parent()->getComponent<Image>(), nullptr);
    EXPECT_GE(spinner->parent()->getComponent<Image>()->color.a, 0.85f);
    EXPECT_NE(spinner->getComponent<Loader>(), nullptr);
    ASSERT_NE(spinner->getComponent<VectorIcon>(), nullptr);
    EXPECT_EQ(spinner->getComponent<VectorIcon>()->icon, "spinner");
    // A toast shown over the screen leaves every button under it to the finger.
    screen.runtime->showToast("Sin conexión a internet", 5);
    Object* toast = screen.runtime->scene().find("Canvas/Toast");
    ASSERT_NE(toast, nullptr);
    toast->getComponent<ToastView>()->update();
    ASSERT_TRUE(toast->child(0)->activeInHierarchy());
    // Its panel hides the labels of the buttons it lies on: what shows through is at most a
    // twentieth of their contrast, so no ghost of a label crosses the message.
    auto* panel = toast->child(0)->getComponent<Image>();
    ASSERT_NE(panel, nullptr);
    EXPECT_GE(panel->color.a, 0.95f);
    Rect over = toast->getComponent<RectTransform>()->worldRect();
    for (Button* b : screen.all<Button>()) {
      if (!b->object().activeInHierarchy()) continue;
      Rect r = b->object().getComponent<RectTransform>()->worldRect();
      if (!over.contains(r.center())) continue;
      EXPECT_EQ(screen.ui->buttonAt(r.center()), b) << b->object().path();
    }
  }
}

}  // namespace
}  // namespace ovrenta
