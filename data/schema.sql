-- Contact database of the call monitor suite: contacts, their address,
-- their phone numbers and the categories, plus the view the contact list
-- and address cards read. Staged as ads/contact.add in the programs' folder.
--
-- Texts people read and sort declare the collation DE (registered by every
-- connection): case-insensitive, umlauts beside their base letters, ß as ss.
-- The digit-only lookup forms stay binary so their indexes serve the lookup.

CREATE TABLE kat (
  id      INTEGER NOT NULL PRIMARY KEY,
  katbez  VARCHAR(30) COLLATE DE
);

CREATE TABLE contact (
  id      INTEGER NOT NULL PRIMARY KEY,
  anrede  VARCHAR(30) COLLATE DE,
  titel   VARCHAR(25) COLLATE DE,
  vname   VARCHAR(30) COLLATE DE,
  name    VARCHAR(30) COLLATE DE,
  firma   VARCHAR(50) COLLATE DE,
  contbez VARCHAR(80) COLLATE DE,
  kat     INTEGER DEFAULT 0
);

-- One address row per contact; a second one would double the contact in the list.
CREATE TABLE addr (
  cid     INTEGER NOT NULL,
  str     VARCHAR(40) COLLATE DE,
  plz     VARCHAR(10) COLLATE DE,
  ort     VARCHAR(35) COLLATE DE,
  zusatz  VARCHAR(30) COLLATE DE
);
CREATE UNIQUE INDEX addr_cid ON addr (cid);

CREATE TABLE com (
  id           INTEGER PRIMARY KEY AUTOINCREMENT,
  cid          INTEGER NOT NULL,
  kommbez      VARCHAR(20) COLLATE DE,
  lc           VARCHAR(5),
  vorw         VARCHAR(10),
  number       VARCHAR(15),
  numberof     VARCHAR(15),
  vorwnumber   VARCHAR(25),
  lcvorwnumber VARCHAR(29),
  bemerkung    VARCHAR(40) COLLATE DE,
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
