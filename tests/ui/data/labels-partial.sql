-- A label database that knows only a few keys: everything else keeps its design text
-- (or stays empty for messages and status texts).
CREATE TABLE tblComponents (ComponentName TEXT, EnglishValue TEXT, DeutschValue TEXT);
INSERT INTO tblComponents VALUES ('mnuFile', 'File', 'Datei');
INSERT INTO tblComponents VALUES ('MSG_3', 'Quit anyway?', 'Trotzdem beenden?');
INSERT INTO tblComponents VALUES ('Statebar_4', 'Searching ...', 'Suche ...');
INSERT INTO tblComponents VALUES ('lblInfo_1', 'Corrects studies', 'Korrigiert Studien');
