-- A label database whose third row has no German text: the pass must stop there.
CREATE TABLE tblComponents (ComponentName TEXT, EnglishValue TEXT, DeutschValue TEXT);
INSERT INTO tblComponents VALUES ('mnuFile', 'File', 'Datei');
INSERT INTO tblComponents VALUES ('mnuClose', 'Close', 'Beenden');
INSERT INTO tblComponents VALUES ('mnuCut', 'Cut', NULL);
INSERT INTO tblComponents VALUES ('mnuPaste', 'Paste', 'Einfügen');
