#pragma once
#include "download/DeviceCertificate.h"
#include "usecases/DeviceAccess.h"
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace vantrel {

class FilenameEdit;

// Shows the certificate of a device that no trusted issuer vouches for and
// asks whether to trust the device; accepted means yes.
class TrustDialog : public QDialog {
    Q_OBJECT
public:
    TrustDialog(const QString &connectionName, const DeviceCertificate &certificate,
                QWidget *parent = nullptr);
};

// The login of a connection: its user, password, CA file, Basic over plain
// HTTP and its pinned key. The stored password is never put in it: its box
// starts empty, and left empty keeps the stored one.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    LoginDialog(const QString &connectionName, const AccessForm &form, QWidget *parent = nullptr);
    AccessChange change() const;

    QLineEdit *UserEdit;
    QLineEdit *PasswordEdit;
    FilenameEdit *CaFileEdit;
    QCheckBox *PlainBasicCheck;
    QLabel *PinLabel;
    QCheckBox *ForgetPinCheck;
};

} // namespace vantrel
