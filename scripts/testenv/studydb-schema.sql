-- The archive's study database as Quillon sees it, for the private test server.
-- Runs as the superuser inside "MXQDB2"; the program's login "F257" gets the rights it needs.
--
-- The archive runs on SQL Server; these objects accept what Quillon's statements do there:
-- comparing an integer key with a quoted literal (PostgreSQL resolves the literal to integer by
-- itself) and assigning a bare integer to the birth date (SQL Server counts days from
-- 1900-01-01; the assignment cast below does the same). The archive's collation ignores case,
-- so the patient table's names and IDs are citext: LIKE 'MEI%' finds "Meier" as it does there.

CREATE EXTENSION citext;

CREATE FUNCTION days_since_1900(days integer) RETURNS timestamp
    LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT timestamp '1900-01-01' + days * interval '1 day' $$;
CREATE CAST (integer AS timestamp) WITH FUNCTION days_since_1900(integer) AS ASSIGNMENT;

CREATE TABLE tblPatienten (
    PATID         serial PRIMARY KEY,
    PATID1        citext,
    PATVorname    citext,
    PATNachname   citext,
    PATGeschlecht varchar(1),
    PATGebDatum   timestamp,
    PATID2        citext
);
CREATE INDEX tblPatienten_PATID1 ON tblPatienten (PATID1);

CREATE TABLE tblStudies (
    ID           serial PRIMARY KEY,
    StudyUID     varchar(64) NOT NULL UNIQUE,
    PATID        integer REFERENCES tblPatienten (PATID),
    fKeyStatusID integer
);

CREATE VIEW View_Studies AS
    SELECT s.StudyUID, s.PATID, s.fKeyStatusID, p.PATID1, p.PATNachname, p.PATVorname
    FROM tblStudies s LEFT JOIN tblPatienten p ON p.PATID = s.PATID;

-- Quillon reads these rows by column position: ID, HL7ID, the new HL7 ID, then old and new
-- value of folder number, family name, given name, birth date and sex. State comes after
-- them; -1 means applied, anything else (the default included) pending.
CREATE TABLE tblHL7Patch (
    ID           serial PRIMARY KEY,
    HL7ID        varchar(255),
    HL7IDNew     varchar(255),
    FolderOld    varchar(255),
    FolderNew    varchar(255),
    LastNameOld  varchar(255),
    LastNameNew  varchar(255),
    FirstNameOld varchar(255),
    FirstNameNew varchar(255),
    BirthDateOld varchar(255),
    BirthDateNew varchar(255),
    SexOld       varchar(255),
    SexNew       varchar(255),
    State        integer NOT NULL DEFAULT 0
);
-- One row per HL7 record: an import run twice (or killed and run again) cannot store a record
-- a second time.
ALTER TABLE tblHL7Patch ADD CONSTRAINT tblHL7Patch_HL7ID UNIQUE (HL7ID);

GRANT SELECT, INSERT, UPDATE, DELETE ON tblPatienten, tblStudies, tblHL7Patch TO "F257";
GRANT SELECT ON View_Studies TO "F257";
GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO "F257";
