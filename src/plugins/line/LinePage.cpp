/*
 * Builds the line settings page with two tabs, a driver choice and a SIP account editor, both
 * bound to values_, while saved_ keeps what was last read. Each line edit is registered with a
 * pointer to the member it mirrors. fillFields and fillAccountFields copy values_ into the
 * widgets, and the textEdited handlers copy edits back through changed(), which does nothing while
 * loading_ is set. current_ selects the account the fields show, and add and remove keep it in
 * range. A one-second timer rereads the driver's status file for the label and list rows. WriteIni
 * checks the values, saves what differs from saved_, then reads them back.
 */
#include "LinePage.h"

#include "platform/Exceptions.h"
#include "platform/MessageBox.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace line {

namespace {

// Prefix put in front of every error that WriteIni shows.
const QString kWriteIni = QStringLiteral("# Lurvik_Stp - WriteIni\r\n");

// The driver writes a few short lines; anything larger is not its file.
constexpr qint64 kStatusFileLimit = 64 * 1024;

// Accepts 0 to maxDigits digits. For example, 5 allows "" and "99999", so numeric ranges are left
// to CheckLineValues.
QValidator *digitsOnly(QObject *parent, int maxDigits)
{
    return new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(maxDigits)), parent);
}

// The SIP values differ between two states.
bool sipChanged(const LineValues &a, const LineValues &b)
{
    // Copying b's capiPath into the copy of a leaves the driver choice out of the comparison.
    // Switching drivers alone therefore reports no SIP change.
    LineValues x = a;
    x.capiPath = b.capiPath;
    return !(x == b);
}

// "620@fritz.box" or what there is of it.
QString accountName(const AccountValues &a)
{
    // With neither field the row reads "neu". With only a user, it shows just the user. With only
    // a registrar, it shows "@" followed by the registrar.
    if (a.user.isEmpty() && a.registrar.isEmpty())
        return QStringLiteral("neu");
    return a.registrar.isEmpty() ? a.user : a.user + QLatin1Char('@') + a.registrar;
}

} // namespace

SettingsPageForm::SettingsPageForm(QWidget *parent) : plugin::SettingsPage(parent)
{
    tabs = new QTabWidget(this);
    body()->addWidget(tabs, 1);

    auto *driverTab = new QWidget;
    auto *d = new QVBoxLayout(driverTab);
    d->addWidget(new QLabel(QStringLiteral("Treiber, über den der Anrufmonitor die Anrufe erhält:"), driverTab));
    simulatedButton = new QRadioButton(QStringLiteral("Simulierte Vermittlung (zum Ausprobieren)"), driverTab);
    controllerButton = new QRadioButton(QStringLiteral("CAPI-Controller (libcapi20)"), driverTab);
    sipButton = new QRadioButton(QStringLiteral("SIP-Konto am Router oder beim Anbieter"), driverTab);
    auto *group = new QButtonGroup(this);
    for (QRadioButton *b : {simulatedButton, controllerButton, sipButton}) {
        group->addButton(b);
        d->addWidget(b);
    }
    otherDriverLabel = new QLabel(driverTab);
    otherDriverLabel->setWordWrap(true);
    d->addWidget(otherDriverLabel);
    auto *statusRow = new QHBoxLayout;
    auto *statusCaption = new QLabel(QStringLiteral("Status SIP-Konto:"), driverTab);
    statusLabel = new QLabel(driverTab);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setWordWrap(true);
    statusRow->addWidget(statusCaption);
    statusRow->addWidget(statusLabel, 1);
    d->addSpacing(6);
    d->addLayout(statusRow);
    d->addStretch(1);
    auto *hint = new QLabel(
        QStringLiteral("Der Anrufmonitor lädt den gewählten Treiber bei seinem nächsten Start."), driverTab);
    hint->setWordWrap(true);
    d->addWidget(hint);
    tabs->addTab(driverTab, QStringLiteral(" Treiber"));

    auto *sipTab = new QWidget;
    auto *sipLayout = new QVBoxLayout(sipTab);
    auto *accountRow = new QHBoxLayout;
    accountList = new QListWidget(sipTab);
    accountList->setObjectName(QStringLiteral("accountList"));
    accountList->setMaximumHeight(64);
    addAccountButton = new QPushButton(QStringLiteral("Konto hinzufügen"), sipTab);
    removeAccountButton = new QPushButton(QStringLiteral("Konto entfernen"), sipTab);
    auto *accountButtons = new QVBoxLayout;
    accountButtons->addWidget(addAccountButton);
    accountButtons->addWidget(removeAccountButton);
    accountButtons->addStretch(1);
    accountRow->addWidget(accountList, 1);
    accountRow->addLayout(accountButtons);
    sipLayout->addLayout(accountRow);
    // sipGroup_ holds every widget that updateSipGroup enables only when the SIP driver is chosen.
    sipGroup_ << accountList << addAccountButton << removeAccountButton;
    auto *g = new QGridLayout;
    sipLayout->addLayout(g, 1);
    // Puts a caption in an even column and its field in the next one, so stretching columns 1 and
    // 3 widens only the fields. Both widgets join sipGroup_.
    auto place = [&](int row, int column, const QString &caption, QWidget *field) {
        auto *label = new QLabel(caption, sipTab);
        label->setBuddy(field);
        g->addWidget(label, row, column * 2);
        g->addWidget(field, row, column * 2 + 1);
        sipGroup_ << label << field;
    };
    // The addEdit overload is chosen by the member pointer's type. AccountValues members go to
    // accountEdits_ and follow current_; LineValues members go to edits_ and apply to the whole
    // page.
    registrarEdit = addEdit(QStringLiteral("registrar"), &AccountValues::registrar);
    userEdit = addEdit(QStringLiteral("user"), &AccountValues::user);
    authUserEdit = addEdit(QStringLiteral("authUser"), &AccountValues::authUser);
    passwordEdit = addEdit(QStringLiteral("password"), &AccountValues::password);
    passwordEdit->setEchoMode(QLineEdit::Password);
    domainEdit = addEdit(QStringLiteral("domain"), &AccountValues::domain);
    numberEdit = addEdit(QStringLiteral("number"), &AccountValues::number);
    numberEdit->setValidator(digitsOnly(numberEdit, 20));
    expiresEdit = addEdit(QStringLiteral("expires"), &AccountValues::expires);
    expiresEdit->setValidator(digitsOnly(expiresEdit, 5));
    // localPort and countryCode are page-wide values, although they sit among the account fields.
    localPortEdit = addEdit(QStringLiteral("localPort"), &LineValues::localPort);
    localPortEdit->setValidator(digitsOnly(localPortEdit, 5));
    countryCodeEdit = addEdit(QStringLiteral("countryCode"), &LineValues::countryCode);
    countryCodeEdit->setValidator(digitsOnly(countryCodeEdit, 3));
    trustedHostsEdit = addEdit(QStringLiteral("trustedHosts"), &AccountValues::trustedHosts);
    authUserEdit->setPlaceholderText(QStringLiteral("wie Benutzer"));
    domainEdit->setPlaceholderText(QStringLiteral("wie Registrar"));
    numberEdit->setPlaceholderText(QStringLiteral("aus dem Anruf"));
    // Placeholders are display only. An empty field still stores an empty string, which inRange
    // accepts as the driver's default.
    expiresEdit->setPlaceholderText(QStringLiteral("300"));
    localPortEdit->setPlaceholderText(QStringLiteral("5062"));
    trustedHostsEdit->setPlaceholderText(QStringLiteral("nur ohne Registrar, z.B. 192.168.178.1"));
    transportBox = new QComboBox(sipTab);
    transportBox->setObjectName(QStringLiteral("transport"));
    transportBox->addItems({QStringLiteral("udp"), QStringLiteral("tcp"), QStringLiteral("tls")});
    place(0, 0, QStringLiteral("Registrar"), registrarEdit);
    place(0, 1, QStringLiteral("Transport"), transportBox);
    place(1, 0, QStringLiteral("Benutzer"), userEdit);
    place(1, 1, QStringLiteral("Anmeldename"), authUserEdit);
    place(2, 0, QStringLiteral("Passwort"), passwordEdit);
    place(2, 1, QStringLiteral("Domäne"), domainEdit);
    place(3, 0, QStringLiteral("Rufnummer"), numberEdit);
    place(3, 1, QStringLiteral("Anmeldedauer (s)"), expiresEdit);
    place(4, 0, QStringLiteral("Lokaler Port"), localPortEdit);
    place(4, 1, QStringLiteral("Landesvorwahl"), countryCodeEdit);
    auto *trustedLabel = new QLabel(QStringLiteral("Vertrauenswürdige Adressen"), sipTab);
    trustedLabel->setBuddy(trustedHostsEdit);
    // The trusted hosts field spans both column pairs because its caption is long.
    g->addWidget(trustedLabel, 5, 0, 1, 2);
    g->addWidget(trustedHostsEdit, 5, 2, 1, 2);
    sipGroup_ << trustedLabel << trustedHostsEdit;
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    g->setRowStretch(6, 1);
    tabs->addTab(sipTab, QStringLiteral(" SIP-Konto"));

    // clicked fires only on user action, so the setChecked calls in fillFields never reach
    // chooseDriver.
    connect(simulatedButton, &QRadioButton::clicked, this, [this] { chooseDriver(Driver::Simulated); });
    connect(controllerButton, &QRadioButton::clicked, this, [this] { chooseDriver(Driver::Controller); });
    connect(sipButton, &QRadioButton::clicked, this, [this] { chooseDriver(Driver::Sip); });
    // activated fires only when the user picks an item. fillAccountFields can therefore set the
    // index without writing it back. The item text is stored as it is.
    connect(transportBox, &QComboBox::activated, this, [this] {
        changed([&] { account().transport = transportBox->currentText(); });
    });
    // currentRowChanged also fires from setCurrentRow and from rows being added or deleted in
    // fillAccountList. showAccount ignores these because loading_ is set there.
    connect(accountList, &QListWidget::currentRowChanged, this, &SettingsPageForm::showAccount);
    connect(addAccountButton, &QPushButton::clicked, this, &SettingsPageForm::addAccount);
    connect(removeAccountButton, &QPushButton::clicked, this, &SettingsPageForm::removeAccount);

    // The timer is started only by loadPage.
    statusTimer = new QTimer(this);
    statusTimer->setInterval(1000);
    connect(statusTimer, &QTimer::timeout, this, &SettingsPageForm::refreshStatus);
}

SettingsPageForm::~SettingsPageForm() = default;

QLineEdit *SettingsPageForm::newEdit(const QString &key)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(key);
    // Every edit is capped at 255 characters. Validators narrow some fields further.
    edit->setMaxLength(255);
    return edit;
}

QLineEdit *SettingsPageForm::addEdit(const QString &key, QString LineValues::*member)
{
    QLineEdit *edit = newEdit(key);
    edits_.append({edit, member});
    // textEdited, unlike textChanged, is not emitted by setText, so filling the fields never
    // counts as a user change.
    connect(edit, &QLineEdit::textEdited, this, [this, member](const QString &t) {
        changed([&] { values_.*member = t; });
    });
    return edit;
}

QLineEdit *SettingsPageForm::addEdit(const QString &key, QString AccountValues::*member)
{
    QLineEdit *edit = newEdit(key);
    accountEdits_.append({edit, member});
    connect(edit, &QLineEdit::textEdited, this, [this, member](const QString &t) {
        changed([&] {
            account().*member = t;
            // The list is rebuilt so that the row label follows the user and registrar as they are
            // typed.
            fillAccountList();
        });
    });
    return edit;
}

template <typename F>
void SettingsPageForm::changed(F store)
{
    // While loading, neither the store step nor the host notification runs.
    if (loading_)
        return;
    store();
    notifyHost(true, true);
}

void SettingsPageForm::chooseDriver(Driver driver)
{
    changed([&] {
        // The SIP widgets are enabled or disabled within the same change.
        values_.capiPath = DriverPath(driver);
        updateSipGroup();
    });
}

void SettingsPageForm::updateSipGroup()
{
    const bool sip = DriverOf(values_.capiPath) == Driver::Sip;
    for (QWidget *w : sipGroup_)
        w->setEnabled(sip);
    // Remove needs at least two accounts, so the page never empties values_.accounts. Add stops at
    // kMaxAccounts.
    removeAccountButton->setEnabled(sip && values_.accounts.size() > 1);
    addAccountButton->setEnabled(sip && values_.accounts.size() < kMaxAccounts);
    // other is true when capiPath names none of the three libraries, including an empty path.
    const bool other = !DriverOf(values_.capiPath);
    otherDriverLabel->setVisible(other);
    otherDriverLabel->setText(values_.capiPath.isEmpty()
                                  ? QStringLiteral("Noch kein Treiber gewählt: der Anrufmonitor nimmt libcapi20 des Systems.")
                                  : QStringLiteral("Eingetragen ist ein anderer Treiber: %1").arg(values_.capiPath));
}

void SettingsPageForm::loadPage()
{
    loadInfoBox(QStringLiteral("infoboxline.rtf"));
    // saved_ is read first and values_ copied from it, so the page starts unchanged. The status is
    // then read once before the timer takes over.
    saved_ = ReadLineValues();
    values_ = saved_;
    fillFields();
    refreshStatus();
    statusTimer->start();
}

void SettingsPageForm::fillFields()
{
    // loading_ stays set across all fills, so the resulting signals store nothing. The host is
    // told the page is unchanged only afterwards.
    loading_ = true;
    const std::optional<Driver> driver = DriverOf(values_.capiPath);
    simulatedButton->setChecked(driver == Driver::Simulated);
    controllerButton->setChecked(driver == Driver::Controller);
    sipButton->setChecked(driver == Driver::Sip);
    for (const auto &[edit, member] : edits_)
        edit->setText(values_.*member);
    // Reset before the fills, because the newly read list may have fewer accounts than the old
    // current_ index.
    current_ = 0;
    fillAccountFields();
    fillAccountList();
    updateSipGroup();
    loading_ = false;
    notifyHost(false, false);
}

void SettingsPageForm::fillAccountFields()
{
    // loading_ is saved and restored because this is called both from fillFields, already loading,
    // and from user handlers, not loading.
    const bool wasLoading = loading_;
    loading_ = true;
    for (const auto &[edit, member] : accountEdits_)
        edit->setText(account().*member);
    // An unknown value shows as no choice; the check before a save names it.
    const QString &t = account().transport;
    // findText returns -1 for an unknown value, which clears the selection. Comparing in lower
    // case lets "TCP" show as tcp, and an empty value shows the first item, udp.
    transportBox->setCurrentIndex(t.isEmpty() ? 0 : transportBox->findText(t.toLower()));
    loading_ = wasLoading;
}

void SettingsPageForm::fillAccountList()
{
    const bool wasLoading = loading_;
    loading_ = true;
    // Rows are trimmed or added to match the account count. Text is then set only where it
    // differs, so the one-second refresh does not rewrite unchanged rows.
    while (accountList->count() > values_.accounts.size())
        delete accountList->takeItem(accountList->count() - 1);
    while (accountList->count() < values_.accounts.size())
        accountList->addItem(QString());
    for (int i = 0; i < values_.accounts.size(); ++i) {
        const QString text = QStringLiteral("Konto %1 (%2): %3")
                                 .arg(i + 1)
                                 .arg(accountName(values_.accounts[i]), StateCaption(AccountState(statusFile_, i + 1)));
        if (accountList->item(i)->text() != text)
            accountList->item(i)->setText(text);
    }
    // This runs under loading_, so the resulting currentRowChanged does not reach showAccount.
    accountList->setCurrentRow(current_);
    // accountList's enabled state, set by updateSipGroup, carries whether SIP is chosen.
    removeAccountButton->setEnabled(values_.accounts.size() > 1 && accountList->isEnabled());
    addAccountButton->setEnabled(values_.accounts.size() < kMaxAccounts && accountList->isEnabled());
    loading_ = wasLoading;
}

void SettingsPageForm::showAccount(int index)
{
    // -1 arrives while the list is emptied. Reselecting the current row does not refill the
    // fields, so unsaved edits there stay.
    if (loading_ || index < 0 || index >= values_.accounts.size() || index == current_)
        return;
    current_ = index;
    fillAccountFields();
}

void SettingsPageForm::addAccount()
{
    changed([&] {
        values_.accounts.append(AccountValues());
        // The new blank account becomes current and its empty fields are shown.
        current_ = int(values_.accounts.size()) - 1;
        fillAccountFields();
        fillAccountList();
    });
    registrarEdit->setFocus();
}

void SettingsPageForm::removeAccount()
{
    // Keeps at least one account even if the button is triggered while disabled.
    if (values_.accounts.size() < 2)
        return;
    changed([&] {
        values_.accounts.removeAt(current_);
        // The same index stays selected unless it was the last. For example, removing index 2 of 3
        // gives min(2, 1) = 1.
        current_ = std::min(current_, int(values_.accounts.size()) - 1);
        fillAccountFields();
        fillAccountList();
    });
}

void SettingsPageForm::refreshStatus()
{
    QFile f(StatusFilePath());
    // Without a runtime folder the path is empty and open fails. statusFile_ is then empty, and
    // every account reads as not running. Reads stop at 64 KiB.
    statusFile_ = f.open(QIODevice::ReadOnly) ? f.read(kStatusFileLimit) : QByteArray();
    QStringList lines;
    for (int n = 1; n <= values_.accounts.size(); ++n) {
        const QString caption = StateCaption(AccountState(statusFile_, n));
        // The "Konto n:" prefix is added only when there are several accounts.
        lines << (values_.accounts.size() > 1 ? QStringLiteral("Konto %1: %2").arg(n).arg(caption) : caption);
    }
    const QString text = lines.join(QLatin1Char('\n'));
    if (statusLabel->text() != text)
        statusLabel->setText(text);
    // The list rows show the state too, so they are refreshed on every tick.
    fillAccountList();
}

bool SettingsPageForm::WriteIni()
{
    // The SIP values are checked when they are used or were edited.
    LineValues checked = values_;
    // When a driver other than SIP is chosen but SIP values were edited, they are still checked as
    // if SIP were chosen. values_ keeps the chosen driver for the save.
    if (DriverOf(values_.capiPath) != Driver::Sip && sipChanged(saved_, values_))
        checked.capiPath = DriverPath(Driver::Sip);
    // On a failed check nothing is written. The host is told that changes are still pending, and
    // false is returned.
    if (const QString problem = CheckLineValues(checked); !problem.isEmpty()) {
        platform::ShowError(kWriteIni + QStringLiteral("Nicht gespeichert \\ ") + problem);
        notifyHost(true, true);
        return false;
    }
    bool written = false;
    try {
        // false here only means nothing differed. Write errors arrive as exceptions and are shown
        // with the same prefix.
        written = SaveLineValues(saved_, values_);
    } catch (const std::exception &e) {
        platform::ShowError(kWriteIni + platform::describeException(e, QStringLiteral(" \\ ")));
        notifyHost(true, true);
        return false;
    }
    if (written) {
        // Read back: the accounts now have the keys they were written to.
        saved_ = ReadLineValues();
        values_ = saved_;
        // The read-back list may be shorter, so current_ is clamped before the fields are
        // refilled.
        current_ = std::min(current_, int(values_.accounts.size()) - 1);
        fillAccountFields();
        fillAccountList();
        notifyPrograms();
    }
    // Also reached when nothing was written; true means the values passed the check.
    notifyHost(false, false);
    return true;
}

} // namespace line
