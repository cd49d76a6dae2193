#pragma once
// The about box: the program's name and version, a link to the maker's page on why the
// program is free, and Exit.
#include <QWidget>  // before the toolkit: its headers need the complete widget type

#include "platform/forms/toolkit.h"

class fSHAREDAbout : public forms::Form {
public:
    fSHAREDAbout();

    forms::Frame Frame1{*this, "Frame1"};
    forms::Label lblversion{Frame1, "lblversion"};
    forms::Frame Frame2{*this, "Frame2"};
    forms::Label Label5{Frame2, "Label5"};
    forms::CommandButton cmdExit{*this, "cmdExit"};

protected:
    void Design() override;
    void Form_Load() override;

private:
    void cmdExit_Click();
    void Label5_Click();
};
