#pragma once
// The contact being edited in the viewer: its fields cut to their column
// lengths and its phone numbers with the state that saving acts on.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// One phone number of a contact while it is edited.
struct EditedNumber {
    enum State : uint8_t { Stored = 0, New = 1, Changed = 2, Deleted = 3 };

    int32_t id = 0;  // com.id; 0 while not stored
    int32_t cid = 0; // owning contact
    QString kommbez;      // 20
    QString lc;           // 5
    QString vorw;         // 10
    QString number;       // 15
    QString numberof;     // 15, computed
    QString vorwnumber;   // 25, computed
    QString lcvorwnumber; // 29, computed
    QString bemerkung;    // 40
    bool autoreject = false;
    uint8_t state = Stored;
};

using EditedNumbers = std::vector<EditedNumber>;

// A contact's row with its address as stored, to tell whether another
// window or desk changed it since the form read it.
struct StoredContactRow {
    QString anrede, titel, vname, name, firma, contbez;
    QString str, plz, ort, zusatz;
    int32_t kat = 0;
    bool operator==(const StoredContactRow &) const = default;
};

// One contact while it is edited in the viewer.
class EditedContact {
public:
    int32_t id() const { return id_; }
    void setId(int32_t v) { id_ = v; }
    const QString &anrede() const { return anrede_; }
    void setAnrede(const QString &v);
    const QString &vname() const { return vname_; }
    void setVname(const QString &v);
    const QString &name() const { return name_; }
    void setName(const QString &v);
    const QString &firma() const { return firma_; }
    void setFirma(const QString &v);
    const QString &titel() const { return titel_; }
    void setTitel(const QString &v);
    const QString &contbez() const { return contbez_; }
    void setContbez(const QString &v);
    const QString &str() const { return str_; }
    void setStr(const QString &v);
    const QString &plz() const { return plz_; }
    void setPlz(const QString &v);
    const QString &ort() const { return ort_; }
    void setOrt(const QString &v);
    const QString &zusatz() const { return zusatz_; }
    void setZusatz(const QString &v);
    int32_t kat() const { return kat_; }
    void setKat(int32_t v) { kat_ = v; }
    const QString &katbez() const { return katbez_; }
    void setKatbez(const QString &v);

    const EditedNumbers &kommData() const { return komm_; }

    void clearKD();
    // Returns the new entry's index, or -1.
    int addKD(const EditedNumber &entry);
    bool editKD(const EditedNumber &entry, int index);
    bool deleteKD(int index);

    // What the database held when the contact was read (or last saved);
    // empty for a contact that was never read.
    const std::optional<StoredContactRow> &loadedRow() const { return loaded_; }
    void setLoadedRow(const StoredContactRow &row) { loaded_ = row; }
    // The fields as they would be stored now.
    StoredContactRow fieldsAsRow() const;
    // The save with this id has committed: the contact is a stored one from
    // now on, whether or not reading it back works.
    void markSaved(int32_t id);

private:
    int32_t id_ = 0;
    QString anrede_;
    QString vname_;
    QString name_;
    QString firma_;
    QString titel_;
    QString contbez_;
    QString str_;
    QString plz_;
    QString ort_;
    QString zusatz_;
    EditedNumbers komm_;
    int32_t kat_ = 0;
    QString katbez_;
    std::optional<StoredContactRow> loaded_;
};
