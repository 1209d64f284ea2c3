-- Demo contacts for trying the suite with the simulated exchange.
-- The stored forms (numberof, vorwnumber, lcvorwnumber) follow the rule the
-- programs use: digits only, leading zeros dropped, cut to 15, 25 and 29.
-- Calls from 0800 123456 (also +49 800 123456) are rejected automatically.

INSERT INTO kat (id, katbez) VALUES
  (1, 'Familie'),
  (2, 'Geschäftlich'),
  (3, 'Werbung');

INSERT INTO contact (id, anrede, titel, vname, name, firma, contbez, kat) VALUES
  (1, 'Herr', 'Dr.', 'Jürgen', 'Müller', '', 'Müller, Jürgen', 1),
  (2, 'Frau', '', 'Anna', 'Schmidt', '', 'Schmidt, Anna', 1),
  (3, 'Firma', '', '', '', 'Bäckerei Öztürk', 'Bäckerei Öztürk', 2),
  (4, 'Praxis', 'Dr. med.', 'Eva', 'Weiß', 'Praxis Dr. Weiß', 'Praxis Dr. Weiß', 2),
  (5, 'Firma', '', '', '', 'Gewinnspiel-Hotline', 'Gewinnspiel-Hotline', 3);

INSERT INTO addr (cid, str, plz, ort, zusatz) VALUES
  (1, 'Lindenstraße 12', '10969', 'Berlin', ''),
  (2, 'Am Anger 3', '80331', 'München', '2. OG'),
  (3, 'Hauptstraße 1', '20095', 'Hamburg', ''),
  (4, 'Ärztehaus, Gartenweg 7', '50667', 'Köln', 'Eingang B'),
  (5, '', '', '', '');

INSERT INTO com (cid, kommbez, lc, vorw, number, numberof, vorwnumber, lcvorwnumber, bemerkung, autoreject) VALUES
  (1, 'Tel.Privat', '+49', '030', '123 45 67', '1234567', '301234567', '490301234567', '', 0),
  (1, 'Mobil', '+49', '0171', '9876543', '9876543', '1719876543', '4901719876543', 'abends', 0),
  (2, 'Tel.Privat', '', '089', '55 66 77', '556677', '89556677', '89556677', '', 0),
  (3, 'Tel.Büro', '+49', '040', '3344-55', '334455', '40334455', '49040334455', 'Bestellungen', 0),
  (4, 'Tel.Büro', '', '0221', '200 300', '200300', '221200300', '221200300', 'Mo-Fr 8-12 Uhr', 0),
  (5, 'Tel.Büro', '+49', '0800', '123456', '123456', '800123456', '490800123456', 'Werbeanrufe', 1);
