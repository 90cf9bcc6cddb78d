/*
 * Checks that a designed dialog opens at its designed size, grows when its controls need more room
 * and returns to the design afterwards. SampleDialog supplies a wrapped text above a button, and
 * the cases change their texts, call fitToControls() and compare the resulting geometry with the
 * 240 by 120 design. A last case checks that wrapped labels treat markup as plain characters.
 */
#include "platform/vcl/DesignedDialog.h"
#include "platform/vcl/PlainText.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A designed dialog with one wrapped text and one button, whose texts the
// cases change.
class SampleDialog : public vcl::DesignedDialog {
public:
    // fitToControls() comes last because it has to measure controls that are already in the
    // layout.
    SampleDialog()
        : vcl::DesignedDialog(nullptr, {QStringLiteral("SampleFrm"), QStringLiteral("Sample <b>caption</b>"),
                                        QSize(240, 120), vcl::designFontPixels(QStringLiteral("Arial"), 12)})
    {
        text = vcl::wrappedLabel(QStringLiteral("Short."), this);
        button = new QPushButton(QStringLiteral("&OK"), this);
        auto *column = new QVBoxLayout(this);
        // The stretch of 1 gives spare height to the text; the button keeps its own height.
        column->addWidget(text, 1);
        column->addWidget(button, 0, Qt::AlignHCenter);
        fitToControls();
    }
    using vcl::DesignedDialog::fitToControls;

    QLabel *text;
    QPushButton *button;
};

// words(3) gives "word0 word1 word2": many short words, so the text can wrap almost anywhere.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("word%1").arg(i);
    return list.join(QLatin1Char(' '));
}

} // namespace

TEST(DesignedDialog, AppliesTheDesign)
{
    SampleDialog dialog;
    EXPECT_EQ(dialog.objectName(), "SampleFrm");
    // The tags in the caption must come through as typed.
    EXPECT_EQ(dialog.windowTitle(), "Sample <b>caption</b>");
    EXPECT_EQ(dialog.font().pixelSize(), 12);
    EXPECT_EQ(dialog.font().family(), "Arial");
    EXPECT_EQ(dialog.designedClientSize(), QSize(240, 120));
    EXPECT_EQ(dialog.size(), QSize(240, 120)) << "controls that fit leave the designed size";
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "fixed, as a dialog border is";
    EXPECT_EQ(vcl::designFontPoints(QStringLiteral("Arial"), 8).pointSize(), 8);
}

TEST(DesignedDialog, GrowsWhereControlsNeedItAndBackToTheDesign)
{
    SampleDialog dialog;
    struct Step { QString text; QString button; bool taller; bool wider; const char *what; };
    // The order matters: all steps use the same dialog, so the last one starts from a box grown
    // both ways and shows that it shrinks back to the design.
    const Step steps[] = {
        {words(80), QStringLiteral("&OK"), true, false, "a long text takes more lines, not a wider box"},
        {words(80), QStringLiteral("A button caption far wider than the designed dialog is"), true, true,
         "a wide control widens the box; the text wraps at the new width"},
        {QStringLiteral("Short."), QStringLiteral("&OK"), false, false, "never smaller than the design"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        dialog.text->setText(s.text);
        dialog.button->setText(s.button);
        dialog.fitToControls();
        // Showing the dialog activates its layout, so the controls have their final geometry when
        // it is read below.
        dialog.show();
        EXPECT_EQ(dialog.width() > 240, s.wider);
        EXPECT_EQ(dialog.height() > 120, s.taller);
        EXPECT_GE(dialog.width(), 240);
        EXPECT_GE(dialog.height(), 120);
        EXPECT_GE(dialog.button->width(), dialog.button->sizeHint().width());
        // The height needed is asked for at the width the label really got, so a text cut off at
        // the bottom fails here.
        EXPECT_GE(dialog.text->height(), dialog.text->heightForWidth(dialog.text->width()));
        EXPECT_TRUE(dialog.rect().contains(dialog.button->geometry()));
        dialog.hide();
    }
}

TEST(PlainText, WrappedLabelShowsMarkupAsCharacters)
{
    QWidget parent;
    QLabel *label = vcl::wrappedLabel(QStringLiteral("<i>Title</i> and more words"), &parent);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->wordWrap());
    // A later setText must not bring markup back: the format belongs to the label, not to the one
    // text it was created with.
    label->setText(QStringLiteral("<b>still plain</b>"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}
