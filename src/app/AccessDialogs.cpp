/*
 * Builds the two modal dialogs that decide how a device connection is reached. TrustDialog shows a
 * certificate's lines as copyable text and asks Yes or No, with No as the default button.
 * LoginDialog is filled from an AccessForm, and after exec the caller reads the edited values back
 * through change(). Both dialogs take their button boxes from buttonsOf, which wires them to
 * accept and reject. Both use selectable for text the user may need to copy. The password box
 * never receives a stored value, and forgetting the pin is possible only when a pin exists.
 */
#include "AccessDialogs.h"
#include "editor/view/PathEdit.h"
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Parented to the dialog, so the dialog owns the box. A click on a button of an accepting role
// ends exec with Accepted, and one of a rejecting role ends it with Rejected.
QDialogButtonBox *buttonsOf(QDialog *dialog, QDialogButtonBox::StandardButtons which)
{
    auto *buttons = new QDialogButtonBox(which, dialog);
    // The fixed object name lets the box be found among the dialog's children by name.
    buttons->setObjectName(QStringLiteral("Buttons"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// A text the user may select and copy, a fingerprint to compare above all.
QLabel *selectable(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

TrustDialog::TrustDialog(const QString &connectionName, const DeviceCertificate &certificate,
                         QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TrustDialog"));
    setWindowTitle(QStringLiteral("A készülék tanúsítványa"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("A(z) %1 kapcsolat készülékének tanúsítványát sem a rendszer megbízható "
                       "kiadói, sem a kapcsolat CA-fájlja nem igazolja:")
            .arg(connectionName),
        this));
    // All lines of the certificate go into one label, one per line, so the user can select the
    // whole of it at once.
    auto *shown = selectable(certificateLines(certificate).join(QLatin1Char('\n')), this);
    shown->setObjectName(QStringLiteral("CertificateText"));
    shown->setFrameShape(QFrame::StyledPanel);
    shown->setMargin(6);
    layout->addWidget(shown);
    layout->addWidget(selectable(
        QStringLiteral("Megbízik ebben a készülékben? Az „Igen” a kulcsát a kapcsolathoz "
                       "rögzíti: ezután csak ezzel a kulccsal fogadja el a készüléket, a "
                       "tanúsítvány dátumaitól és nevétől függetlenül. Csak akkor válassza, ha "
                       "a kulcs lenyomatát a készüléken is ellenőrizte."),
        this));
    // Yes accepts as every accepting button does; No has a role of its own.
    QDialogButtonBox *buttons = buttonsOf(this, QDialogButtonBox::Yes | QDialogButtonBox::No);
    connect(buttons->button(QDialogButtonBox::No), &QPushButton::clicked, this, &QDialog::reject);
    // A hasty Enter must not trust a device.
    buttons->button(QDialogButtonBox::No)->setDefault(true);
    layout->addWidget(buttons);
}

LoginDialog::LoginDialog(const QString &connectionName, const AccessForm &form, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("Belépés – ") + connectionName);
    auto *layout = new QVBoxLayout(this);
    auto *fields = new QFormLayout;
    // Only the user name is prefilled. The password box below stays empty, whatever the form
    // holds.
    UserEdit = new QLineEdit(form.user, this);
    UserEdit->setObjectName(QStringLiteral("UserEdit"));
    fields->addRow(QStringLiteral("Felhasználónév:"), UserEdit);
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setPlaceholderText(QStringLiteral("üresen a tárolt jelszó marad"));
    fields->addRow(QStringLiteral("Jelszó:"), PasswordEdit);
    CaFileEdit = new FilenameEdit(this);
    CaFileEdit->setObjectName(QStringLiteral("CaFileEdit"));
    // A file dialog filter of two entries separated by ";;": certificate extensions first, then
    // any file.
    CaFileEdit->Filter = QStringLiteral("Tanúsítványok (*.pem *.crt *.cer);;Minden fájl (*)");
    CaFileEdit->setText(form.caFile);
    fields->addRow(QStringLiteral("CA-fájl:"), CaFileEdit);
    PlainBasicCheck =
        new QCheckBox(QStringLiteral("Basic bejelentkezés titkosítatlan HTTP-n is"), this);
    PlainBasicCheck->setObjectName(QStringLiteral("PlainBasicCheck"));
    PlainBasicCheck->setChecked(form.plainBasic);
    fields->addRow(QString(), PlainBasicCheck);
    PinLabel =
        selectable(form.pin.isEmpty() ? QStringLiteral("nincs rögzített kulcs") : form.pin, this);
    PinLabel->setObjectName(QStringLiteral("PinLabel"));
    fields->addRow(QStringLiteral("Rögzített kulcs (SHA-256):"), PinLabel);
    ForgetPinCheck = new QCheckBox(QStringLiteral("A rögzített kulcs elfelejtése"), this);
    ForgetPinCheck->setObjectName(QStringLiteral("ForgetPinCheck"));
    // When no pin is stored, the box can never be checked, so change() reports false for it.
    ForgetPinCheck->setEnabled(!form.pin.isEmpty());
    fields->addRow(QString(), ForgetPinCheck);
    layout->addLayout(fields);
    layout->addWidget(buttonsOf(this, QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
    // Widens the dialog to at least 560 pixels and keeps its current height.
    resize(qMax(width(), 560), height());
}

// Reads the widgets at the time of the call, so it is meant to follow an accepted exec. The brace
// order must match the member order of AccessChange: user, CA file, plain Basic, password, forget
// pin. An empty password is passed on as empty.
AccessChange LoginDialog::change() const
{
    return {UserEdit->text(), CaFileEdit->text(), PlainBasicCheck->isChecked(),
            PasswordEdit->text(), ForgetPinCheck->isChecked()};
}

} // namespace vantrel
