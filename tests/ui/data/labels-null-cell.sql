-- The German text of mnuSearchSt is missing: the main window's pass stops there, after the
-- menus before it were labelled.
CREATE TABLE tblComponents (ComponentName TEXT, EnglishValue TEXT, DeutschValue TEXT);
INSERT INTO tblComponents VALUES ('mnuFile', 'File', 'Datei');
INSERT INTO tblComponents VALUES ('mnuClose', 'Close', 'Beenden');
INSERT INTO tblComponents VALUES ('mnuCut', 'Cut', 'Ausschneiden');
INSERT INTO tblComponents VALUES ('mnuPaste', 'Paste', 'Einfügen');
INSERT INTO tblComponents VALUES ('mnuRemove', 'Remove', 'Entfernen');
INSERT INTO tblComponents VALUES ('mnuImage2', 'Image', 'Bild');
INSERT INTO tblComponents VALUES ('mnuStudy', 'Study', 'Studie');
INSERT INTO tblComponents VALUES ('mnuSearchSt', 'Search Study', NULL);
INSERT INTO tblComponents VALUES ('mnuNewSt', 'New Study', 'Neue Studie');
INSERT INTO tblComponents VALUES ('MSG_1', 'Failed.', 'Fehlgeschlagen.');
INSERT INTO tblComponents VALUES ('Statebar_7', 'Ready ...', 'Bereit ...');
