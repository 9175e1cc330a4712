/*
 * Paints single controls with DriftglowLookAndFeel into fresh, fully transparent ARGB images and
 * checks chosen pixels, so colour, dimming and geometry rules are tested without showing any
 * window. The fixture's paintButton and paintSlider size the control, call the matching draw
 * method on the one shared look-and-feel and return the image. pixelNear then compares the pixel's
 * channels within a tolerance and prints both colours on failure. Colour ids and fonts are checked
 * directly through findColour and the font getters.
 */
#include <gtest/gtest.h>

#include "editor/DriftglowLookAndFeel.h"

// The look-and-feel's palette, fonts and drawing, checked on the pixels it paints into an image.

namespace
{
// Palette values the pixel checks are built from; they equal the ARGB values the colour table
// below expects for the control, accent and label text ids.
constexpr juce::uint32 controlFill = 0xff27242e;
constexpr juce::uint32 accent = 0xffffb454;
constexpr juce::uint32 textColour = 0xffece7df;

struct Rgba
{
    // Fields follow juce::Colour's ARGB order, so brace lists in the cases read { alpha, red,
    // green, blue }.
    int a, r, g, b;
};

Rgba rgba (juce::Colour c) { return { c.getAlpha(), c.getRed(), c.getGreen(), c.getBlue() }; }

// Unpremultiplied pixel of an ARGB image, each channel within `tolerance` of the expected one.
::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, Rgba expected, int tolerance = 1)
{
    const auto p = rgba (image.getPixelAt (x, y));
    // All four channels must pass; one channel off by more than the tolerance fails the whole
    // pixel.
    if (std::abs (p.a - expected.a) <= tolerance && std::abs (p.r - expected.r) <= tolerance
        && std::abs (p.g - expected.g) <= tolerance && std::abs (p.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();

    // The failure names the pixel and lists both colours channel by channel, so a failed case
    // shows how far off it was.
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is a" << p.a << " r" << p.r << " g" << p.g
                                         << " b" << p.b << ", expected a" << expected.a << " r" << expected.r << " g"
                                         << expected.g << " b" << expected.b;
}

class LookAndFeelTest : public ::testing::Test
{
protected:
    // The controls never have this look-and-feel set on them; every draw method is called on it
    // directly.
    DriftglowLookAndFeel lf;

    juce::Image paintButton (juce::TextButton& button, bool highlighted, bool down)
    {
        // The button gets the image's size, so any bounds the look-and-feel reads from it cover
        // the whole 100 by 26 canvas, whose centre is the checked pixel (50, 13).
        button.setSize (100, 26);
        // true clears the image, so any alpha above 0 afterwards was painted by the call.
        juce::Image image (juce::Image::ARGB, 100, 26, true);
        juce::Graphics g (image);
        // Red is passed as the background colour, yet every case expects the look-and-feel's own
        // colours, so this argument does not reach the checked pixels.
        lf.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        return image;
    }

    juce::Image paintSlider (juce::Slider& slider, bool enabled = true)
    {
        slider.setSize (200, 20);
        slider.setEnabled (enabled);
        juce::Image image (juce::Image::ARGB, 200, 20, true);
        juce::Graphics g (image);
        // Thumb position in pixels is the value's proportion of the range times the 200 px width;
        // for example, 90 on -180..180 is 0.75, which gives 150.
        const auto pos = 200.0f * (float) slider.valueToProportionOfLength (slider.getValue());
        // Minimum and maximum positions 0 and 200 make the track span the full image.
        lf.drawLinearSlider (g, 0, 0, 200, 20, pos, 0.0f, 200.0f, juce::Slider::LinearHorizontal, slider);
        return image;
    }
};

TEST_F (LookAndFeelTest, ColourTable)
{
    // Each id paired with the exact ARGB findColour must return; outlines and text-box backgrounds
    // are fully transparent, and the two highlight ids reuse the accent at a lower alpha.
    const std::pair<int, juce::uint32> table[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff0e0d10 },
        { juce::Label::textColourId, 0xffece7df },
        { juce::Slider::textBoxTextColourId, 0xff8d8794 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
        { juce::Slider::textBoxHighlightColourId, 0x66ffb454 },
        { juce::ComboBox::backgroundColourId, 0xff27242e },
        { juce::ComboBox::textColourId, 0xffece7df },
        { juce::ComboBox::outlineColourId, 0x00000000 },
        { juce::ComboBox::arrowColourId, 0xff8d8794 },
        { juce::PopupMenu::backgroundColourId, 0xff27242e },
        { juce::PopupMenu::textColourId, 0xffece7df },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xffffb454 },
        { juce::PopupMenu::highlightedTextColourId, 0xff0e0d10 },
        { juce::TextButton::buttonColourId, 0xff27242e },
        { juce::TextButton::textColourOffId, 0xffece7df },
        { juce::TextButton::textColourOnId, 0xffece7df },
        { juce::TextEditor::backgroundColourId, 0xff27242e },
        { juce::TextEditor::textColourId, 0xffece7df },
        { juce::TextEditor::highlightColourId, 0x66ffb454 },
        { juce::TextEditor::outlineColourId, 0x00000000 },
        { juce::TextEditor::focusedOutlineColourId, 0xffffb454 },
        { juce::CaretComponent::caretColourId, 0xffffb454 },
    };

    // On failure the id is printed in hex.
    for (const auto& [id, argb] : table)
        EXPECT_EQ (lf.findColour (id).getARGB(), argb) << std::hex << id;
}

TEST_F (LookAndFeelTest, FontsDoNotDependOnTheControlsSize)
{
    juce::TextButton button ("x");
    for (int height : { 10, 22, 60 })
    {
        // The height argument goes from 10 to 60, and the font must stay 13.5 px and not bold each
        // time.
        const auto font = lf.getTextButtonFont (button, height);
        EXPECT_FLOAT_EQ (font.getHeight(), 13.5f);
        EXPECT_FALSE (font.isBold());
    }

    juce::ComboBox box;
    // A tall, wide box, so a font that scaled with the control would fail the 14 px check.
    box.setSize (300, 80);
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (box).getHeight(), 14.0f);
    EXPECT_FALSE (lf.getComboBoxFont (box).isBold());

    juce::Label label;
    label.setFont (juce::Font (11.0f, juce::Font::bold).withExtraKerningFactor (0.14f));
    // The label's own font, bold and extra kerning included, must come back unchanged.
    EXPECT_EQ (lf.getLabelFont (label), label.getFont());
}

TEST_F (LookAndFeelTest, ButtonBackgroundByStateAndDanger)
{
    // The page buttons' toggled colour: 45 % of the way from the control colour to the accent,
    // worked out by hand as 39 + 216 * 0.45, 36 + 144 * 0.45, 46 + 38 * 0.45.
    const auto blended = juce::Colour (controlFill).interpolatedWith (juce::Colour (accent), 0.45f);
    // Checks the hand-worked blend before it is used as an expected pixel, so a change in
    // interpolation shows up here rather than as a failed case.
    EXPECT_NEAR (blended.getRed(), 136, 1);
    EXPECT_NEAR (blended.getGreen(), 101, 1);
    EXPECT_NEAR (blended.getBlue(), 63, 1);

    struct Case
    {
        const char* name;
        bool danger, toggled, highlighted, down, enabled;
        Rgba expected;
    };

    // Pressed plain buttons paint the accent at alpha 140, and disabled ones keep their colour at
    // alpha 128. The danger property swaps in its own toggled colour and leaves an untoggled
    // danger button plain. The darker case truncates five sixths of each blended channel, so 136
    // becomes 113, within the tolerance of 1.
    const Case cases[] = {
        { "plain", false, false, false, false, true, { 255, 0x27, 0x24, 0x2e } },
        { "plain, mouse over (brighter 0.15)", false, false, true, false, true, { 255, 67, 64, 73 } },
        { "plain, pressed", false, false, true, true, true, { 140, 0xff, 0xb4, 0x54 } },
        { "page button on", false, true, false, false, true, rgba (blended) },
        { "page button on, pressed (darker 0.2)", false, true, false, true, true,
          { 255, blended.getRed() * 5 / 6, blended.getGreen() * 5 / 6, blended.getBlue() * 5 / 6 } },
        { "record on", true, true, false, false, true, { 255, 0xb4, 0x2a, 0x34 } },
        { "record on, mouse over", true, true, true, false, true, { 255, 189, 69, 78 } },
        { "record off", true, false, false, false, true, { 255, 0x27, 0x24, 0x2e } },
        { "record on, disabled", true, true, false, false, false, { 128, 0xb4, 0x2a, 0x34 } },
        { "plain, disabled", false, false, false, false, false, { 128, 0x27, 0x24, 0x2e } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextButton button ("Record");
        // The property is set only on danger cases; others leave it absent.
        if (c.danger)
            button.getProperties().set ("danger", true);
        // dontSendNotification changes the state without running listeners.
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        const auto image = paintButton (button, c.highlighted, c.down);
        // See-through colours come back from premultiplied pixels, a little rounded.
        EXPECT_TRUE (pixelNear (image, 50, 13, c.expected, c.expected.a < 255 ? 2 : 1));
        // Corner size 4: the very corner stays clear.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    }
}

TEST_F (LookAndFeelTest, ADisabledParentDimsTheButton)
{
    juce::Component parent;
    juce::TextButton button ("Stop");
    button.getProperties().set ("danger", true);
    button.setToggleState (true, juce::dontSendNotification);
    // The button itself stays enabled, but JUCE's isEnabled also looks at the parents, so the
    // disabled parent alone must dim it to the same alpha 128 as a disabled danger button.
    parent.addAndMakeVisible (button);
    parent.setEnabled (false);

    EXPECT_TRUE (pixelNear (paintButton (button, false, false), 50, 13, { 128, 0xb4, 0x2a, 0x34 }, 2));
}

TEST_F (LookAndFeelTest, BipolarSlidersFillFromZeroOthersFromTheLeft)
{
    // Track in the control fill, filled part in the accent, thumb in the text colour.
    const Rgba track = rgba (juce::Colour (controlFill));
    const Rgba fill = rgba (juce::Colour (accent));
    const Rgba thumb = rgba (juce::Colour (textColour));

    juce::Slider bipolar;
    // A range that straddles zero, whose midpoint 0 maps to x 100.
    bipolar.setRange (-180.0, 180.0);

    bipolar.setValue (0.0);
    // At 0 there is nothing to fill: only the thumb at 100, with plain track on either side.
    auto image = paintSlider (bipolar);
    EXPECT_TRUE (pixelNear (image, 100, 10, thumb));
    EXPECT_TRUE (pixelNear (image, 60, 10, track));
    EXPECT_TRUE (pixelNear (image, 140, 10, track));

    // 90 puts the thumb at 150, so the fill covers 100 to 150 and the track resumes beyond it, for
    // example at 170.
    bipolar.setValue (90.0);
    image = paintSlider (bipolar);
    EXPECT_TRUE (pixelNear (image, 60, 10, track));
    EXPECT_TRUE (pixelNear (image, 110, 10, fill));
    EXPECT_TRUE (pixelNear (image, 140, 10, fill));
    EXPECT_TRUE (pixelNear (image, 150, 10, thumb));
    EXPECT_TRUE (pixelNear (image, 170, 10, track));
    // The track is 3 px high around the middle; nothing above it but the thumb.
    EXPECT_EQ (image.getPixelAt (125, 4).getAlpha(), 0);

    // -45 is proportion 0.375, which puts the thumb at 75. The fill runs from there to zero at
    // 100, so 85 is filled and 120 is not.
    bipolar.setValue (-45.0);
    image = paintSlider (bipolar);
    EXPECT_TRUE (pixelNear (image, 85, 10, fill));
    EXPECT_TRUE (pixelNear (image, 60, 10, track));
    EXPECT_TRUE (pixelNear (image, 120, 10, track));

    juce::Slider unipolar;
    // This range starts at zero and fills from the left edge, so 0.5 puts the thumb at 100 with
    // fill from 0 up to it.
    unipolar.setRange (0.0, 1.0);
    unipolar.setValue (0.5);
    image = paintSlider (unipolar);
    EXPECT_TRUE (pixelNear (image, 10, 10, fill));
    EXPECT_TRUE (pixelNear (image, 80, 10, fill));
    EXPECT_TRUE (pixelNear (image, 100, 10, thumb));
    EXPECT_TRUE (pixelNear (image, 130, 10, track));
    // Thumb radius 5 when the mouse is elsewhere.
    EXPECT_TRUE (pixelNear (image, 100, 6, thumb, 40));
    // At y 3, 7 px above the centre, the radius-5 thumb leaves the pixel clear; y 6 above lies
    // just inside its edge, hence the loose tolerance there.
    EXPECT_EQ (image.getPixelAt (100, 3).getAlpha(), 0);
}

TEST_F (LookAndFeelTest, ADisabledSliderDimsItsFillButNotItsThumb)
{
    juce::Slider slider;
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5);
    const auto image = paintSlider (slider, false);

    // Accent at alpha 76 over the track.
    const auto over = juce::Colour (controlFill).interpolatedWith (juce::Colour (accent), 76.0f / 255.0f);
    // Tolerance 2 covers rounding in compositing the translucent accent over the track.
    EXPECT_TRUE (pixelNear (image, 40, 10, rgba (over), 2));
    // The thumb keeps the full text colour while disabled.
    EXPECT_TRUE (pixelNear (image, 100, 10, rgba (juce::Colour (textColour))));
}

TEST_F (LookAndFeelTest, ComboBoxFillAndChevron)
{
    juce::ComboBox box;
    box.setSize (100, 26);
    juce::Image image (juce::Image::ARGB, 100, 26, true);
    {
        juce::Graphics g (image);
        // The button area passed is all zeros, and the chevron is still drawn, so its place
        // follows from the width and height alone.
        lf.drawComboBox (g, 100, 26, false, 0, 0, 0, 0, box);
    }

    const auto fill = rgba (juce::Colour (controlFill));
    EXPECT_TRUE (pixelNear (image, 40, 13, fill));
    // The rounded corners leave (0, 0) clear.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

    // The chevron runs from (81, 11) down to (85, 15.5) and up to (89, 11), stroked 1.6 wide.
    int left = 100, right = -1, top = 26, bottom = -1;
    // Scans inside a 4 px inset, away from the rounded edges, and grows a bounding box around
    // every pixel that differs from the fill by more than 3.
    for (int y = 4; y < 22; ++y)
        for (int x = 4; x < 96; ++x)
            if (! pixelNear (image, x, y, fill, 3))
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }

    // Each bound allows about a pixel either side of the path, for the stroke's 0.8 px half-width
    // and antialiasing.
    EXPECT_GE (left, 79);
    EXPECT_LE (left, 81);
    EXPECT_GE (right, 88);
    EXPECT_LE (right, 90);
    EXPECT_GE (top, 9);
    EXPECT_LE (top, 11);
    EXPECT_GE (bottom, 15);
    EXPECT_LE (bottom, 17);
    // The tip is in the arrow colour; the middle above it is not.
    EXPECT_TRUE (pixelNear (image, 85, 15, rgba (juce::Colour (0xff8d8794)), 40));
    // (85, 11) lies between the two arms above the tip, so it must still show the fill.
    EXPECT_TRUE (pixelNear (image, 85, 11, fill, 3));
}
} // namespace
