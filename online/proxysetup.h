#pragma once
// The modal "Proxy Setup" dialog: no proxy, the system's proxy settings, or a proxy
// given by hand with its server, port, user name and password. It reads and writes
// the proxy keys of the settings store; the password is stored scrambled. OK and
// Cancel only hide it: its creator shows it modally and unloads it afterwards.
#include <QWidget>  // before the toolkit: its headers need the complete widget type

#include "platform/forms/toolkit.h"

class fSHAREDProxy : public forms::Form {
public:
    fSHAREDProxy();

    forms::Frame Frame1{*this, "Frame1"};
    forms::Label Label1{Frame1, "Label1"};
    forms::TextBox txtServer{Frame1, "txtServer"};
    forms::Label Label2{Frame1, "Label2"};
    forms::TextBox txtPort{Frame1, "txtPort"};
    forms::Label Label4{Frame1, "Label4"};
    forms::TextBox txtUser{Frame1, "txtUser"};
    forms::Label Label3{Frame1, "Label3"};
    forms::TextBox txtPassword{Frame1, "txtPassword"};
    forms::Label Label5{Frame1, "Label5"};
    forms::TextBox txtPassword2{Frame1, "txtPassword2"};
    forms::OptionButton optNoProxy{*this, "optNoProxy"};
    forms::OptionButton optDefault{*this, "optDefault"};
    forms::OptionButton optNamed{*this, "optNamed"};
    forms::CommandButton cmdCancel{*this, "cmdCancel"};
    forms::CommandButton cmdHelp{*this, "cmdHelp"};
    forms::CommandButton cmdOK{*this, "cmdOK"};

protected:
    void Design() override;
    void Form_Load() override;

private:
    void cmdCancel_Click();
    void cmdHelp_Click();
    void cmdOK_Click();
    void optDefault_Click();
    void optNamed_Click();
    void optNoProxy_Click();
};

namespace proxy_setup {
// The message when the typed password holds a character that cannot be stored.
extern const QString kUnstorablePassword;
}
