/*
 * Translates between a chart look and a Qt chart, and edits such a look in a dialog built from the
 * table of look fields. The constructor makes one control per field, and a change in a control
 * goes through SetField into the session, which accepts or refuses it. An accepted value is shown
 * again by showValue with the control's signals blocked, and is then announced by FieldEdited.
 * Controls are found by field key, so a control has to be registered before its value can be
 * shown.
 */
#include "gui/charts/fm_ChartEditor.h"

#include "model/mn_FileOperations.h"
#include "model/mn_TopForms.h"
#include "shell/mn_Lang.h"

#include <QAbstractAxis>
#include <QCandlestickSeries>
#include <QChart>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QIcon swatch(uint32_t rgb)
{
    QPixmap p(16, 12);
    p.fill(QColor(QRgb(rgb)));
    QPainter painter(&p);
    painter.setPen(Qt::gray);
    painter.drawRect(p.rect().adjusted(0, 0, -1, -1));
    return QIcon(p);
}

QColor colourOf(uint32_t rgb)
{
    return QColor(QRgb(rgb & 0xFFFFFF));
}

uint32_t rgbOf(const QColor& c)
{
    return uint32_t(c.rgb() & 0xFFFFFF);
}

// A size of 0 or less keeps the base font's size, since Qt refuses point sizes that are not
// positive. Attributes that the look does not carry also come from the base.
QFont fontOf(const QFont& base, const QString& family, int size, bool bold, bool italic)
{
    QFont f(base);
    f.setFamily(family);
    if (size > 0)
        f.setPointSize(size);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

} // namespace

void ApplyChartLook(QChart& chart, const TChartLook& look)
{
    if (look.GradientVisible) {
        // 0 top to bottom, 1 bottom to top, 2 left to right, 3 right to left (in the chart's box).
        QLinearGradient g(0, 0, 0, 1);
        switch (look.GradientDirection) {
        case 1:
            g = QLinearGradient(0, 1, 0, 0);
            break;
        case 2:
            g = QLinearGradient(0, 0, 1, 0);
            break;
        case 3:
            g = QLinearGradient(1, 0, 0, 0);
            break;
        default:
            break;
        }
        // In this mode the coordinates 0 to 1 span the painted box, so the unit vectors above
        // cover the whole background at any chart size.
        g.setCoordinateMode(QGradient::ObjectBoundingMode);
        g.setColorAt(0, colourOf(look.GradientStart));
        g.setColorAt(0.5, colourOf(look.GradientMiddle));
        g.setColorAt(1, colourOf(look.GradientEnd));
        chart.setBackgroundBrush(QBrush(g));
    } else {
        chart.setBackgroundBrush(colourOf(look.Color));
    }
    chart.setBackgroundPen(look.BorderVisible ? QPen(colourOf(look.AxisColor), 1) : QPen(Qt::NoPen));
    chart.setTitleFont(fontOf(chart.titleFont(), look.TitleFont, look.TitleFontSize, look.TitleBold, look.TitleItalic));
    chart.setTitleBrush(colourOf(look.TitleColor));
    for (QAbstractAxis* axis : chart.axes()) {
        // The axes are restyled one by one with the same look, so horizontal and vertical axes end
        // up alike. The present label font is the base, which keeps its other attributes.
        axis->setLabelsFont(
            fontOf(axis->labelsFont(), look.AxisFont, look.AxisFontSize, look.AxisBold, look.AxisItalic));
        axis->setLabelsColor(colourOf(look.AxisFontColor));
        axis->setLinePen(QPen(colourOf(look.AxisColor), 1));
        axis->setGridLinePen(QPen(colourOf(look.GridColor), 1, Qt::DotLine));
        axis->setGridLineVisible(look.GridVisible);
    }
    for (QAbstractSeries* series : chart.series())
        if (auto* candles = qobject_cast<QCandlestickSeries*>(series))
            candles->setPen(QPen(colourOf(look.LineColor), std::max(1, look.LineWidth)));
}

TChartLook ChartLookOf(const QChart& chart)
{
    TChartLook look;
    look.Color = rgbOf(chart.backgroundBrush().color());
    // A gradient is not read back: the result describes a plain background in the brush's colour.
    look.GradientVisible = false;
    look.BorderVisible = chart.backgroundPen().style() != Qt::NoPen;
    const QFont title = chart.titleFont();
    look.TitleFont = title.family();
    // Qt reports -1 as the point size of a font set in pixels, so a fixed size stands in: 8 for
    // the title, 7 for the labels.
    look.TitleFontSize = title.pointSize() > 0 ? title.pointSize() : 8;
    look.TitleBold = title.bold();
    look.TitleItalic = title.italic();
    look.TitleColor = rgbOf(chart.titleBrush().color());
    const QList<QAbstractAxis*> axes = chart.axes();
    if (!axes.isEmpty()) {
        const QAbstractAxis* axis = axes.first();
        const QFont f = axis->labelsFont();
        look.AxisFont = f.family();
        look.AxisFontSize = f.pointSize() > 0 ? f.pointSize() : 7;
        look.AxisBold = f.bold();
        look.AxisItalic = f.italic();
        look.AxisFontColor = rgbOf(axis->labelsColor());
        look.AxisColor = rgbOf(axis->linePen().color());
        look.GridColor = rgbOf(axis->gridLinePen().color());
        look.GridVisible = axis->isGridLineVisible();
    }
    // These values hold for a chart without candles. With several candle series the last one
    // decides, and a pen width of 0 is reported as 1.
    look.LineColor = 0x000000;
    look.LineWidth = 1;
    for (const QAbstractSeries* series : chart.series())
        if (const auto* candles = qobject_cast<const QCandlestickSeries*>(series)) {
            look.LineColor = rgbOf(candles->pen().color());
            look.LineWidth = std::max(1, int(candles->pen().widthF()));
        }
    return look;
}

TChartEditor::TChartEditor(const TChartLook& look, QWidget* parent)
    : QDialog(parent)
    , session_(look)
{
    setObjectName(QStringLiteral("ChartEditor"));
    setWindowTitle(IvTranslateString(QStringLiteral("Редактор графика")));
    auto* form = new QFormLayout;
    for (const TChartLookField& f : ChartLookFields()) {
        const QString key = QLatin1String(f.Key);
        QWidget* control = nullptr;
        switch (f.Kind) {
        case TChartLookFieldKind::Color: {
            auto* b = new QPushButton(this);
            connect(b, &QPushButton::clicked, this, [this, key] { chooseColor(key); });
            control = b;
            break;
        }
        case TChartLookFieldKind::Flag: {
            auto* c = new QCheckBox(this);
            connect(c, &QCheckBox::toggled, this, [this, key](bool on) { SetField(key, on); });
            control = c;
            break;
        }
        case TChartLookFieldKind::Number: {
            if (f.Choices) {
                auto* c = new QComboBox(this);
                // The list is filled before the signal is connected, because the first item added
                // becomes current and would otherwise count as an edit. The value travels as item
                // data: with Min 1, the value 3 takes the caption Choices[2].
                for (int v = f.Min; v <= f.Max; ++v)
                    c->addItem(IvTranslateString(QString::fromUtf8(f.Choices[v - f.Min])), v);
                connect(c, &QComboBox::currentIndexChanged, this,
                    [this, key, c](int i) { SetField(key, c->itemData(i).toInt()); });
                control = c;
                break;
            }
            auto* s = new QSpinBox(this);
            // The range is set before the connection: a range that excludes the box's starting 0
            // changes the value, and that must not reach SetField.
            s->setRange(f.Min, f.Max);
            connect(s, &QSpinBox::valueChanged, this, [this, key](int v) { SetField(key, v); });
            control = s;
            break;
        }
        case TChartLookFieldKind::FontName: {
            auto* c = new QFontComboBox(this);
            connect(c, &QFontComboBox::currentFontChanged, this,
                [this, key](const QFont& font) { SetField(key, font.family().left(64)); });
            control = c;
            break;
        }
        }
        control->setObjectName(key);
        // showValue looks the control up in this map, so the entry has to exist before the call.
        controls_[key] = control;
        showValue(f);
        form->addRow(IvTranslateString(QString::fromUtf8(f.Caption)), control);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void TChartEditor::ShowActive()
{
    show();
    raise();
    activateWindow();
}

QWidget* TChartEditor::FieldControl(const QString& key) const
{
    const auto it = controls_.find(key);
    return it == controls_.end() ? nullptr : it->second;
}

// Takes both edits from the controls and calls from outside. The session decides; on acceptance
// the control shows the value the session now holds, and the signal carries that value instead of
// the argument. Listeners therefore see what was stored, even if the session adjusted it. An
// exception is logged and reported as a refusal.
bool TChartEditor::SetField(const QString& key, const QVariant& value)
{
    try {
        if (!session_.Set(key, value))
            return false;
        if (const TChartLookField* f = ChartLookField(key))
            showValue(*f);
        Q_EMIT FieldEdited(key, session_.Value(key));
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ChartEditor: ") + whatText(e));
    }
    return false;
}

void TChartEditor::showValue(const TChartLookField& f)
{
    QWidget* control = FieldControl(QLatin1String(f.Key));
    if (!control)
        return;
    const QVariant v = ChartLookFieldValue(session_.Look(), f);
    // Showing a value is no edit: the controls' signals stay quiet meanwhile.
    const QSignalBlocker quiet(control);
    // The casts rely on the constructor having made the control from the same Kind. A Number field
    // has two possible controls, a list or a spin box, so there the actual type is asked.
    switch (f.Kind) {
    case TChartLookFieldKind::Color: {
        auto* b = static_cast<QPushButton*>(control);
        b->setIcon(swatch(v.toUInt()));
        b->setText(ChartLookFieldText(session_.Look(), f));
        break;
    }
    case TChartLookFieldKind::Flag:
        static_cast<QCheckBox*>(control)->setChecked(v.toBool());
        break;
    case TChartLookFieldKind::Number:
        if (auto* c = qobject_cast<QComboBox*>(control))
            c->setCurrentIndex(c->findData(v.toInt()));
        else
            static_cast<QSpinBox*>(control)->setValue(v.toInt());
        break;
    case TChartLookFieldKind::FontName:
        static_cast<QFontComboBox*>(control)->setCurrentFont(QFont(v.toString()));
        break;
    }
}

void TChartEditor::chooseColor(const QString& key)
{
    try {
        // At most one colour dialog is open: an earlier one closes first, and the pointer then
        // moves to the new dialog. Since the dialog frees itself on closing, the guarded pointer
        // becomes null by itself.
        if (colorDialog_)
            colorDialog_->close();
        auto* dlg = new QColorDialog(QColor(QRgb(session_.Value(key).toUInt())), this);
        dlg->setObjectName(QStringLiteral("CColor"));
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        colorDialog_ = dlg;
        TopFormAdd(dlg);
        connect(dlg, &QDialog::finished, this, [dlg] { TopFormRemove(dlg); });
        // open() returns at once, so the chosen colour arrives later through this signal. It is
        // sent on acceptance, so cancelling leaves the field as it was.
        connect(dlg, &QColorDialog::colorSelected, this,
            [this, key](const QColor& c) { SetField(key, uint(c.rgb() & 0xFFFFFF)); });
        dlg->open();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ChartEditor: ") + whatText(e));
    }
}
