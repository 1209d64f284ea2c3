-- Contact database of the call monitor suite: contacts, their address,
-- their phone numbers and the categories, plus the view the contact list
-- and address cards read. Staged as ads/contact.add in the programs' folder.
--
-- A plain SQLite file that any SQLite tool opens, sorts and edits: the schema
-- names no collation of ours. The programs register the German collation DE
-- (case-insensitive, umlauts beside their base letters, ß as ss) on their
-- connections and name it in their queries (ORDER BY contbez).
-- The digit-only lookup forms are compared as they are, so their indexes
-- serve the lookup.

CREATE TABLE kat (
  id      INTEGER NOT NULL PRIMARY KEY,
  katbez  VARCHAR(30)
);

CREATE TABLE contact (
  id      INTEGER NOT NULL PRIMARY KEY,
  anrede  VARCHAR(30),
  titel   VARCHAR(25),
  vname   VARCHAR(30),
  name    VARCHAR(30),
  firma   VARCHAR(50),
  contbez VARCHAR(80),
  kat     INTEGER DEFAULT 0
);

-- One address row per contact; a second one would double the contact in the list.
CREATE TABLE addr (
  cid     INTEGER NOT NULL,
  str     VARCHAR(40),
  plz     VARCHAR(10),
  ort     VARCHAR(35),
  zusatz  VARCHAR(30)
);
CREATE UNIQUE INDEX addr_cid ON addr (cid);

CREATE TABLE com (
  id           INTEGER PRIMARY KEY AUTOINCREMENT,
  cid          INTEGER NOT NULL,
  kommbez      VARCHAR(20),
  lc           VARCHAR(5),
  vorw         VARCHAR(10),
  number       VARCHAR(15),
  numberof     VARCHAR(15),
  vorwnumber   VARCHAR(25),
  lcvorwnumber VARCHAR(29),
  bemerkung    VARCHAR(40),
  autoreject   BOOLEAN DEFAULT 0
);
CREATE INDEX com_cid ON com (cid);
-- The caller lookup matches any of the three stored forms.
CREATE INDEX com_numberof ON com (numberof);
CREATE INDEX com_vorwnumber ON com (vorwnumber);
CREATE INDEX com_lcvorwnumber ON com (lcvorwnumber);

CREATE VIEW contactforlistview AS
SELECT contact.id      AS id,
       contact.anrede  AS anrede,
       contact.titel   AS titel,
       contact.vname   AS vname,
       contact.name    AS name,
       contact.firma   AS firma,
       contact.contbez AS contbez,
       contact.kat     AS kat,
       addr.str        AS str,
       addr.plz        AS plz,
       addr.ort        AS ort,
       addr.zusatz     AS zusatz,
       kat.katbez      AS katbez
FROM contact
LEFT OUTER JOIN addr ON contact.id = addr.cid
LEFT OUTER JOIN kat ON contact.kat = kat.id;

-- Block rules: a pattern (digits, ? for one digit, a final * for any rest,
-- or the word for withheld callers), the action (0 reject, 1 silent), the
-- label logged as the caller's name, on/off, hits and the last hit (the
-- day serial of the call logs). A file made before this table gets it from
-- the first connection that may write.
CREATE TABLE blockrule (
  id      INTEGER PRIMARY KEY AUTOINCREMENT,
  pattern VARCHAR(40) NOT NULL,
  action  INTEGER NOT NULL DEFAULT 0,
  label   VARCHAR(50),
  enabled BOOLEAN NOT NULL DEFAULT 1,
  hits    INTEGER NOT NULL DEFAULT 0,
  lasthit DOUBLE PRECISION NOT NULL DEFAULT 0
);
