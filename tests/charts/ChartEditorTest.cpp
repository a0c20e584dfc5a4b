// The chart editor's logic: every field of the look can be edited and read back, a bad value
// changes nothing, and the edited look saved as the default template loads back the same.
#include "charts/mn_ChartEditor.h"

#include "support/TestWorkDir.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(ChartEditor, EveryFieldOfTheTemplateIsEditableAndReadsBack)
{
    TChartLook look;
    SetFlyChartCustom(look);
    const QByteArray text = ChartTemplateText(look);
    TChartEditorSession editor(look);
    ASSERT_FALSE(ChartLookFields().empty());
    for (const TChartLookField& f : ChartLookFields()) {
        EXPECT_TRUE(text.contains(QByteArray(f.Key) + '=')) << f.Key << " is a key of the template file";
        QVariant other;
        switch (f.Kind) {
        case TChartLookFieldKind::Color:
            // XOR with a nonzero mask always gives a different value, and this mask keeps to the
            // low 24 bits, so a valid colour stays valid: 0xFFFFFF becomes 0xEFDFCF.
            other = (editor.Value(QLatin1String(f.Key)).toUInt() ^ 0x102030u);
            break;
        case TChartLookFieldKind::Flag:
            other = !editor.Value(QLatin1String(f.Key)).toBool();
            break;
        case TChartLookFieldKind::Number:
            // An end of the field's own range is used, so the limits themselves must be accepted;
            // Min is taken only where the field already stands at Max.
            other = editor.Value(QLatin1String(f.Key)).toInt() == f.Max ? f.Min : f.Max;
            break;
        case TChartLookFieldKind::FontName:
            other = QStringLiteral("DejaVu Serif");
            break;
        }
        // Set returns false for a value equal to the current one, so each substitute above has to
        // differ from what the field holds.
        EXPECT_TRUE(editor.Set(QLatin1String(f.Key), other)) << f.Key;
        EXPECT_EQ(editor.Value(QLatin1String(f.Key)), other) << f.Key;
    }
    EXPECT_TRUE(editor.Edited());
    // Every field now differs from the look the editor opened with, and the file text holds it.
    const auto back = ParseChartTemplate(ChartTemplateText(editor.Look()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, editor.Look());
    // The session was built from look but edits a copy of its own. If Set wrote through to look,
    // both sides here would be equal.
    for (const TChartLookField& f : ChartLookFields())
        EXPECT_NE(ChartLookFieldValue(look, f), ChartLookFieldValue(editor.Look(), f)) << f.Key;
}

TEST(ChartEditor, BadValuesAndUnknownKeysChangeNothing)
{
    TChartLook look;
    SetFlyChartDefault(look, 0xFFFFE1);
    TChartEditorSession editor(look);
    struct Case {
        const char* key;
        QVariant value;
    };
    // Types are checked as well as ranges: a colour given as text and the integer 1 for a flag are
    // refused. The numbers lie just outside their limits, such as 73 for a font size. A line break
    // in a font name would split its line in the template text.
    const std::vector<Case> cases{
        {"Color", QVariant(0x1000000u)}, // beyond 0xRRGGBB
        {"Color", QVariant(-1)}, {"Color", QVariant(QStringLiteral("#FF0000"))}, {"LineWidth", QVariant(0)},
        {"LineWidth", QVariant(11)}, {"TitleFontSize", QVariant(73)}, {"GradientDirection", QVariant(4)},
        {"GridVisible", QVariant(1)}, {"AxisFont", QVariant(QString())},
        {"AxisFont", QVariant(QString(65, QLatin1Char('a')))}, {"AxisFont", QVariant(QStringLiteral("Bad\nName"))},
        {"NoSuchField", QVariant(1)}, {"LineColor", QVariant(look.LineColor)}, // the same value is no edit
    };
    // One session serves all the cases, so a value that slipped in would also show in the
    // comparisons after it.
    for (const Case& c : cases) {
        EXPECT_FALSE(editor.Set(QLatin1String(c.key), c.value)) << c.key << " " << c.value.toString().toStdString();
        EXPECT_EQ(editor.Look(), look) << c.key;
    }
    EXPECT_FALSE(editor.Edited());
}

TEST(ChartEditor, TheEditedLookIsSavedAsTheDefaultTemplate)
{
    TestWorkDir work;
    TChartLook look;
    SetFlyChartDefault(look, 0xFFFFE1);
    TChartEditorSession editor(look);
    ASSERT_TRUE(editor.Set(QStringLiteral("Color"), 0x336699u));
    ASSERT_TRUE(editor.Set(QStringLiteral("LineWidth"), 3));
    ASSERT_TRUE(SaveFlyChartDefault(editor.Look(), work.Path()));

    const QString file = work.File(QStringLiteral("Chart/FlyChartDefault.mvc"));
    // The literal path pins the file's name and folder, and the helper has to agree with it.
    EXPECT_EQ(file, FlyChartDefaultFile(work.Path()));
    // The loaded look starts from its constructor's values and not from the edited look, so the
    // edited colour and width can only come from the file.
    TChartLook loaded;
    ASSERT_TRUE(LoadChartFromFileCheck(loaded, file));
    EXPECT_EQ(loaded.Color, 0x336699u);
    EXPECT_EQ(loaded.LineWidth, 3);
    EXPECT_EQ(loaded, editor.Look());
}
