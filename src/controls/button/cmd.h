// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ole_color.h"
#include "picture.h"
#include "property_set.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QTimer;

namespace kadrelo {

class ImageElement;
class LabelElement;
class PointerNews;
class ShapeElement;

// Cmd, the skinned push button. Its face is made of retained elements on the
// control window: the shape ShapeBorder (fill and border), the image ImgIcon
// (the picture face, shown when Graphical is -1) and the label LabCaption (the
// caption); while it hovers, the timer TimerMouse polls for the pointer leaving,
// pausing while no news of the pointer or of our windows comes (PointerNews).
//
// Colours are 0x00BBGGRR values. Graphical, Text_Visible, StretchToText and
// BorderGotFocus are 16-bit booleans (-1 true, 0 false) that keep whatever
// value they are given; only -1 counts as true. Several getters read the
// element that shows the value, so they return what is shown at that moment
// (BackColorNormal returns the hover fill while the pointer hovers).
//
// A container creates the class by the programmatic identifier "Kadrelo.Cmd"
// (see control_factory.h), then runs InitProperties for a newly placed button
// or ReadProperties to restore a stored one (stored_control.h adds the extent).
class Cmd : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(qint32 Style READ Style WRITE setStyle)
    Q_PROPERTY(qint16 FontSize READ FontSize WRITE setFontSize)
    Q_PROPERTY(bool FontBold READ FontBold WRITE setFontBold)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(qint16 BorderGotFocus READ BorderGotFocus WRITE setBorderGotFocus)
    Q_PROPERTY(kadrelo::PictureRef Picture_Normal READ Picture_Normal WRITE setPicture_Normal)
    Q_PROPERTY(kadrelo::PictureRef Picture_Down READ Picture_Down WRITE setPicture_Down)
    Q_PROPERTY(kadrelo::PictureRef Picture_Hover READ Picture_Hover WRITE setPicture_Hover)
    Q_PROPERTY(qint16 Graphical READ Graphical WRITE setGraphical)
    Q_PROPERTY(qint16 StretchToText READ StretchToText WRITE setStretchToText)
    Q_PROPERTY(qint16 Text_Visible READ Text_Visible WRITE setText_Visible)
    Q_PROPERTY(bool Stretch READ Stretch WRITE setStretch)
    Q_PROPERTY(qint32 CurPicture READ CurPicture)
    Q_PROPERTY(bool MouseInside READ MouseInside)
    Q_PROPERTY(qint32 ForeColorNormal READ ForeColorNormal WRITE setForeColorNormal)
    Q_PROPERTY(qint32 ForeColorHover READ ForeColorHover WRITE setForeColorHover)
    Q_PROPERTY(qint32 ForeColorDown READ ForeColorDown WRITE setForeColorDown)
    Q_PROPERTY(qint32 BackGround READ BackGround WRITE setBackGround)
    Q_PROPERTY(qint32 BackColorNormal READ BackColorNormal WRITE setBackColorNormal)
    Q_PROPERTY(qint32 BackColorHover READ BackColorHover WRITE setBackColorHover)
    Q_PROPERTY(qint32 BackColorDown READ BackColorDown WRITE setBackColorDown)
    Q_PROPERTY(qint32 BorderCustom READ BorderCustom WRITE setBorderCustom)
    Q_PROPERTY(qint32 BorderColorNormal READ BorderColorNormal WRITE setBorderColorNormal)
    Q_PROPERTY(qint32 BorderColorHover READ BorderColorHover WRITE setBorderColorHover)
    Q_PROPERTY(qint32 BorderColorDown READ BorderColorDown WRITE setBorderColorDown)

public:
    static constexpr const char* ProgId = "Kadrelo.Cmd";

    explicit Cmd(QWidget* parent = nullptr);
    ~Cmd() override;

    QString Caption() const;
    void setCaption(const QString& New_Value);
    // Shape kind 0..5; throws OverflowError beyond 16 bits and
    // InvalidPropertyValueError for another number.
    std::int32_t Style() const;
    void setStyle(std::int32_t New_Value);
    // Reads the caption's point size rounded with ties to even (10.5 reads 10).
    // Takes any value; one below 1 shows a 1-point caption.
    std::int16_t FontSize() const;
    void setFontSize(std::int16_t New_Value);
    bool FontBold() const;
    void setFontBold(bool New_Value);
    // The control's own enabled flag. Hides QWidget::setEnabled so that a
    // program going through Cmd gets the caption colour step as well.
    bool Enabled() const;
    void setEnabled(bool New_Value);
    std::int16_t BorderGotFocus() const { return storedBorderGotFocus_; }
    void setBorderGotFocus(std::int16_t New_Value);

    // Never null: a missing picture is created empty on first read.
    PictureRef Picture_Normal();
    void setPicture_Normal(PictureRef vNewPic);
    PictureRef Picture_Down();
    void setPicture_Down(PictureRef vNewPic);
    PictureRef Picture_Hover();
    void setPicture_Hover(PictureRef vNewPic);

    std::int16_t Graphical() const { return storedGraphical_; }
    void setGraphical(std::int16_t New_Value);
    std::int16_t StretchToText() const { return storedStretchToText_; }
    void setStretchToText(std::int16_t New_Value);
    std::int16_t Text_Visible() const { return storedText_Visible_; }
    void setText_Visible(std::int16_t New_Value);
    bool Stretch() const;
    void setStretch(bool vNewValue);

    // Which picture the image shows: 3 normal, 1 down, 2 hover, 0 none or another.
    std::int32_t CurPicture();
    bool MouseInside() const { return mouseInside_; }

    OleColor ForeColorNormal() const;
    void setForeColorNormal(OleColor New_Value);
    OleColor ForeColorHover() const { return storedForeColorHover_; }
    void setForeColorHover(OleColor New_Value);
    OleColor ForeColorDown() const { return storedForeColorDown_; }
    void setForeColorDown(OleColor New_Value);
    OleColor BackGround() const { return windowBackColor_; }
    void setBackGround(OleColor New_Value);
    OleColor BackColorNormal() const;
    void setBackColorNormal(OleColor New_Value);
    OleColor BackColorHover() const { return storedBackColorHover_; }
    void setBackColorHover(OleColor New_Value);
    OleColor BackColorDown() const { return storedBackColorDown_; }
    void setBackColorDown(OleColor New_Value);
    OleColor BorderCustom() const { return storedBorderCustom_; }
    void setBorderCustom(OleColor New_Value);
    OleColor BorderColorNormal() const;
    void setBorderColorNormal(OleColor New_Value);
    OleColor BorderColorHover() const { return storedBorderColorHover_; }
    void setBorderColorHover(OleColor New_Value);
    OleColor BorderColorDown() const { return storedBorderColorDown_; }
    void setBorderColorDown(OleColor New_Value);

    // Lays the face out for the current size (and sizes the control to its
    // caption when StretchToText is -1).
    void Ajustar_Botao();

    // What a hosting container calls: a newly placed instance takes the
    // defaults; a stored instance is restored from, or saved into, its stored
    // property set. Reading and writing stop silently at the first failure.
    void InitProperties();
    void ReadProperties(const PropertySet& PropBag);
    void WriteProperties(PropertySet& PropBag);

    // A designing container learns through this which property changed (by
    // its exact name) and that the instance must be saved again.
    void setPropertyChangedHandler(std::function<void(const QString&)> handler);

signals:
    // The control's events, in their declared order (1 to 13). The parameters
    // are passed by reference, so a handler may change them.
    void Click();
    void DblClick();
    void MouseMove(qint16& Button, qint16& Shift, double& X, double& Y);
    void MouseUp(qint16& Button, qint16& Shift, double& X, double& Y);
    void MouseDown(qint16& Button, qint16& Shift, double& X, double& Y);
    void MouseEnter();
    void MouseLeave();
    void MouseOver();  // declared for containers, never raised
    void MouseOut();
    void Resize();
    void KeyPress(qint16& KeyAscii);
    void KeyDown(qint16& KeyCode, qint16& Shift);
    void KeyUp(qint16& KeyCode, qint16& Shift);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class CmdAccessible;

    // The part of the face a pointer event belongs to.
    enum class Element { Window, Caption, Image };

    // Which colour set the face shows. A 16-bit value with the fixed numbers
    // 0, 1 and 2 that the button's documentation gives its states.
    enum class Look : std::int16_t { Normal = 0, Hover = 1, Pressed = 2 };

    void notice(const char* propertyName);
    void ApplyStateColors();
    void applyBorderOfState();
    void onCaptionChanged();
    void repaintControlWindow();
    bool IsCursorOver() const;

    Element elementAt(QPointF windowPos) const;
    QPointF toElement(Element element, QPointF windowPos) const;
    void dispatchPointer(Element element, QMouseEvent* event, QPointF pos);
    void pointerMoved(Element element, qint16 Button, qint16 Shift, double X, double Y);
    void pointerPressed(Element element, qint16 Button, qint16 Shift, double X, double Y);
    void pointerReleased(Element element, qint16 Button, qint16 Shift, double X, double Y);
    void trackCapture(bool tracksMouseInside, double X, double Y);
    void pollLeave();
    void clickWithoutPointer();

    PictureRef pictureNormal_;
    PictureRef pictureHover_;
    PictureRef pictureDown_;
    bool mouseInside_ = false;
    bool Hovering = false;
    Look VisualState = Look::Normal;
    std::int16_t storedGraphical_ = 0;
    std::int16_t storedText_Visible_ = 0;
    std::int16_t storedStretchToText_ = 0;
    OleColor storedBackColorNormal_ = 0;
    OleColor storedBackColorHover_ = 0;
    OleColor storedBackColorDown_ = 0;
    OleColor storedBorderColorNormal_ = 0;
    OleColor storedBorderColorHover_ = 0;
    OleColor storedBorderColorDown_ = 0;
    OleColor storedBorderCustom_ = 0;
    OleColor storedForeColorNormal_ = 0;
    OleColor storedForeColorHover_ = 0;
    OleColor storedForeColorDown_ = 0;
    std::int16_t storedBorderGotFocus_ = 0;

    // The control window's background colour as it was given.
    OleColor windowBackColor_ = 0;

    ShapeElement* ShapeBorder = nullptr;
    ImageElement* ImgIcon = nullptr;
    LabelElement* LabCaption = nullptr;
    QTimer* TimerMouse = nullptr;
    PointerNews* pointerNews_ = nullptr;

    std::function<void(const QString&)> propertyChanged_;
    int accessKeyId_ = 0;
    // Paints that only redraw elements are no paint notification of the control
    // window; an explicit repaint always is.
    bool elementRedrawPending_ = false;
    bool repaintRequested_ = false;
};

}  // namespace kadrelo
