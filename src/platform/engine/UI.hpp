#pragma once
// UI controls as components. Headless they hold the state a screen would show; the window front
// end draws the same objects and routes taps to them.
#include <algorithm>
#include <string>

#include "platform/engine/Component.hpp"
#include "platform/engine/Event.hpp"
#include "platform/engine/Math.hpp"
#include "platform/engine/PixelImage.hpp"
#include "platform/engine/Resources.hpp"

namespace tumbora::engine {

class GameObject;

// Anything drawn: a colour, and whether taps stop at it.
class Graphic : public Component {
  public:
    Color color = Color::White();
    bool raycastTarget = true;
};

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

class Text : public Graphic {
  public:
    Text() { color = Color::Black(); }
    std::string text;
    int fontSize = 28;
    bool bold = false;
    TextAnchor alignment = TextAnchor::MiddleCenter;
    bool wrap = true;  // wrap at the rectangle's width; otherwise overflow
};

enum class ImageType { Simple, Sliced, Filled };
enum class FillMethod { Horizontal, Vertical, Radial360 };

class Image : public Graphic {
  public:
    SpriteRef sprite;
    ImageType type = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    bool fillClockwise = true;
    bool preserveAspect = false;

    float fillAmount() const { return fillAmount_; }
    void SetFillAmount(float v) { fillAmount_ = std::clamp(v, 0.0f, 1.0f); }

  private:
    float fillAmount_ = 1;
};

// A picture that is not a sprite of the catalogue (a downloaded avatar, a video frame).
class RawImage : public Graphic {
  public:
    SpriteRef texture;
    // A picture made at run time (a call's video); shown in place of the texture when set.
    std::shared_ptr<const PixelImage> pixels;
};

class Selectable : public Component {
  public:
    bool interactable = true;
    // Taps reach a control only while it is interactable, active and enabled.
    bool AcceptsTap() const { return interactable && isActiveAndEnabled(); }
};

class Button : public Selectable {
  public:
    Event<> onClick;
    // A tap. Returns whether the button took it.
    bool Click() {
        if (!AcceptsTap()) return false;
        Guarded("onClick", [this] { onClick.Invoke(); });
        return true;
    }
};

class Toggle : public Selectable {
  public:
    Event<bool> onValueChanged;
    bool isOn() const { return isOn_; }
    void SetIsOn(bool value) {
        if (value == isOn_) return;
        isOn_ = value;
        Guarded("onValueChanged", [this, value] { onValueChanged.Invoke(value); });
    }
    void SetIsOnWithoutNotify(bool value) { isOn_ = value; }
    bool Click() {
        if (!AcceptsTap()) return false;
        SetIsOn(!isOn_);
        return true;
    }

  private:
    bool isOn_ = false;
};

// A viewport whose content (a child) slides up and down inside it, as a list longer than its
// panel does on the phone: only what lies inside the viewport's rectangle is drawn and tapped.
// Whoever lays the content out tells its height; the offset is how far the content has moved up
// from where it stands unscrolled, from 0 to what the content has below the viewport.
class ScrollRect : public Component {
  public:
    Ref<GameObject> content;
    float scrollSensitivity = 60;  // per wheel notch

    float offset() const { return offset_; }
    float contentHeight() const { return contentHeight_; }
    // The most the content can move: its height beyond the viewport's.
    float MaxOffset() const;
    void SetContentHeight(float height);
    void ScrollTo(float offset);
    // Positive reveals what lies further down.
    void ScrollBy(float delta) { ScrollTo(offset_ + delta); }

  private:
    float offset_ = 0;
    float contentHeight_ = 0;
    float contentY_ = 0;  // the content's position unscrolled
    bool placed_ = false;
};

enum class InputContent { Standard, Email, Password, IntegerNumber };

// Bytes taken by the first `characters` characters of UTF-8 text (a limit never splits one).
inline size_t Utf8Prefix(const std::string& text, int characters) {
    size_t i = 0;
    for (int n = 0; i < text.size() && n < characters; ++n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

class InputField : public Selectable {
  public:
    Event<const std::string&> onValueChanged;
    Event<const std::string&> onEndEdit;
    int characterLimit = 0;  // characters, not bytes; 0: none
    InputContent contentType = InputContent::Standard;
    std::string placeholder;

    const std::string& text() const { return text_; }
    void SetText(std::string value) {
        if (characterLimit > 0) value.resize(Utf8Prefix(value, characterLimit));
        if (value == text_) return;
        text_ = std::move(value);
        Guarded("onValueChanged", [this] { onValueChanged.Invoke(text_); });
    }
    void SetTextWithoutNotify(std::string value) { text_ = std::move(value); }
    void EndEdit() {
        Guarded("onEndEdit", [this] { onEndEdit.Invoke(text_); });
    }

    bool focused = false;  // receives typed text (front end)

  private:
    std::string text_;
};

}  // namespace tumbora::engine
