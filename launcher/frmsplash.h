#pragma once
// The splash window shown while the program starts: a card with the product's name,
// without border or title bar, out of the task bar, centred on the screen.
#include <QWidget>  // before the toolkit: its headers need the complete widget type

#include "platform/forms/toolkit.h"

#include <QImage>

class frmSplash : public forms::Form {
public:
    frmSplash();

    forms::PictureBox Picture1{*this, "Picture1"};
    forms::Label lblCopyright{Picture1, "lblCopyright"};
    forms::Label lblStatus{Picture1, "lblStatus"};

    // The splash picture (its size sets the window's).
    static QImage SplashPicture();

protected:
    void Design() override;
    void Form_Load() override;
};
