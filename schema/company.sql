-- Company database: the tables of one company that the invoice job and the stand-in servers
-- read and write.
--
-- Conventions:
--  * Texts are TEXT NOT NULL DEFAULT ''. Amounts, quantities, rates and counts are REAL or
--    INTEGER NOT NULL DEFAULT 0 with a CHECK on the stored type: SQLite would keep a text such
--    as '' in a numeric column, where an SQL Server database refuses the statement, and the
--    job relies on that refusal (an empty exchange rate must fail the insert).
--  * Every table carries the audit columns COMPANY, CREATOR, USR_GROUP, CREATE_DATE, MODIFIER,
--    MODI_DATE ("YYYYMMDDHHNNSSZZZ" texts) and the change counter FLAG.
--  * Document keys and master codes are unique; a second insert of a taken document number
--    fails, which is what the job's renumbering waits for.

-- Sales delivery header.
CREATE TABLE COPTG (
  TG001 TEXT NOT NULL DEFAULT '',   -- document type
  TG002 TEXT NOT NULL DEFAULT '',   -- document number
  TG003 TEXT NOT NULL DEFAULT '',   -- document date YYYYMMDD
  TG004 TEXT NOT NULL DEFAULT '',   -- customer
  TG005 TEXT NOT NULL DEFAULT '',   -- department
  TG006 TEXT NOT NULL DEFAULT '',   -- salesperson
  TG007 TEXT NOT NULL DEFAULT '',
  TG010 TEXT NOT NULL DEFAULT '',
  TG011 TEXT NOT NULL DEFAULT '',   -- currency
  TG012 REAL NOT NULL DEFAULT 0 CHECK (typeof(TG012) IN ('integer', 'real')),  -- exchange rate
  TG013 REAL NOT NULL DEFAULT 0 CHECK (typeof(TG013) IN ('integer', 'real')),  -- amount
  TG014 TEXT NOT NULL DEFAULT '',
  TG015 TEXT NOT NULL DEFAULT '',
  TG016 TEXT NOT NULL DEFAULT '',   -- invoice kind A..D
  TG017 TEXT NOT NULL DEFAULT '',   -- tax kind 1..4, 9
  TG020 TEXT NOT NULL DEFAULT '',   -- remark
  TG021 TEXT NOT NULL DEFAULT '',
  TG023 TEXT NOT NULL DEFAULT 'N',  -- confirmed Y/N
  TG025 REAL NOT NULL DEFAULT 0 CHECK (typeof(TG025) IN ('integer', 'real')),  -- tax amount
  TG026 TEXT NOT NULL DEFAULT '',
  TG030 TEXT NOT NULL DEFAULT '',
  TG031 TEXT NOT NULL DEFAULT '',
  TG034 TEXT NOT NULL DEFAULT 'N',
  TG039 TEXT NOT NULL DEFAULT '',
  TG040 TEXT NOT NULL DEFAULT '',
  TG044 REAL NOT NULL DEFAULT 0 CHECK (typeof(TG044) IN ('integer', 'real')),  -- tax rate
  TG045 REAL NOT NULL DEFAULT 0 CHECK (typeof(TG045) IN ('integer', 'real')),
  TG046 REAL NOT NULL DEFAULT 0 CHECK (typeof(TG046) IN ('integer', 'real')),
  TG047 TEXT NOT NULL DEFAULT '',   -- payment term (CMSNA.NA002)
  TG059 TEXT NOT NULL DEFAULT 'N',  -- approved Y/N
  TG060 TEXT NOT NULL DEFAULT '',   -- trade route (MTPMB.MB001)
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX COPTG_PK ON COPTG (TG001, TG002);

-- Sales delivery lines.
CREATE TABLE COPTH (
  TH001 TEXT NOT NULL DEFAULT '',   -- document type
  TH002 TEXT NOT NULL DEFAULT '',   -- document number
  TH003 TEXT NOT NULL DEFAULT '',   -- line number
  TH004 TEXT NOT NULL DEFAULT '',   -- item (INVMB.MB001)
  TH005 TEXT NOT NULL DEFAULT '',   -- item name
  TH006 TEXT NOT NULL DEFAULT '',   -- item size and grade
  TH008 REAL NOT NULL DEFAULT 0 CHECK (typeof(TH008) IN ('integer', 'real')),  -- quantity
  TH009 TEXT NOT NULL DEFAULT '',   -- unit
  TH012 REAL NOT NULL DEFAULT 0 CHECK (typeof(TH012) IN ('integer', 'real')),  -- unit price
  TH018 TEXT NOT NULL DEFAULT '',
  TH025 REAL NOT NULL DEFAULT 1 CHECK (typeof(TH025) IN ('integer', 'real')),
  TH026 TEXT NOT NULL DEFAULT 'N',  -- closed Y/N
  TH030 TEXT NOT NULL DEFAULT '',
  TH035 REAL NOT NULL DEFAULT 0 CHECK (typeof(TH035) IN ('integer', 'real')),  -- amount
  TH036 REAL NOT NULL DEFAULT 0 CHECK (typeof(TH036) IN ('integer', 'real')),  -- tax
  TH037 REAL NOT NULL DEFAULT 0 CHECK (typeof(TH037) IN ('integer', 'real')),  -- local amount
  TH038 REAL NOT NULL DEFAULT 0 CHECK (typeof(TH038) IN ('integer', 'real')),  -- local tax
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX COPTH_PK ON COPTH (TH001, TH002, TH003);

-- Sales return header.
CREATE TABLE COPTI (
  TI001 TEXT NOT NULL DEFAULT '',   -- document type
  TI002 TEXT NOT NULL DEFAULT '',   -- document number
  TI003 TEXT NOT NULL DEFAULT '',   -- document date YYYYMMDD
  TI004 TEXT NOT NULL DEFAULT '',   -- customer
  TI005 TEXT NOT NULL DEFAULT '',   -- department
  TI006 TEXT NOT NULL DEFAULT '',   -- salesperson
  TI007 TEXT NOT NULL DEFAULT '',
  TI008 TEXT NOT NULL DEFAULT '',   -- currency
  TI009 REAL NOT NULL DEFAULT 0 CHECK (typeof(TI009) IN ('integer', 'real')),  -- exchange rate
  TI010 REAL NOT NULL DEFAULT 0 CHECK (typeof(TI010) IN ('integer', 'real')),  -- amount
  TI011 REAL NOT NULL DEFAULT 0 CHECK (typeof(TI011) IN ('integer', 'real')),  -- tax amount
  TI012 TEXT NOT NULL DEFAULT '',   -- invoice kind A..D
  TI013 TEXT NOT NULL DEFAULT '',   -- tax kind
  TI014 TEXT NOT NULL DEFAULT '',
  TI015 TEXT NOT NULL DEFAULT '',
  TI017 TEXT NOT NULL DEFAULT '',
  TI019 TEXT NOT NULL DEFAULT 'N',  -- confirmed Y/N
  TI020 TEXT NOT NULL DEFAULT '',   -- remark
  TI021 TEXT NOT NULL DEFAULT '',
  TI022 TEXT NOT NULL DEFAULT '',
  TI026 TEXT NOT NULL DEFAULT '',
  TI027 TEXT NOT NULL DEFAULT '',
  TI036 REAL NOT NULL DEFAULT 0 CHECK (typeof(TI036) IN ('integer', 'real')),  -- tax rate
  TI037 REAL NOT NULL DEFAULT 0 CHECK (typeof(TI037) IN ('integer', 'real')),
  TI038 REAL NOT NULL DEFAULT 0 CHECK (typeof(TI038) IN ('integer', 'real')),
  TI039 TEXT NOT NULL DEFAULT '',   -- payment term (CMSNA.NA002)
  TI042 TEXT NOT NULL DEFAULT '',   -- trade route (MTPMB.MB001)
  -- Approved Y/N. The job's statements compare TI043='y' while the rows hold 'Y'; an SQL
  -- Server database compares texts without case under its usual collations, so this column
  -- does too.
  TI043 TEXT COLLATE NOCASE NOT NULL DEFAULT 'N',
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX COPTI_PK ON COPTI (TI001, TI002);

-- Sales return lines. Amounts carry the sign the return stores.
CREATE TABLE COPTJ (
  TJ001 TEXT NOT NULL DEFAULT '',   -- document type
  TJ002 TEXT NOT NULL DEFAULT '',   -- document number
  TJ003 TEXT NOT NULL DEFAULT '',   -- line number
  TJ004 TEXT NOT NULL DEFAULT '',   -- item (INVMB.MB001)
  TJ005 TEXT NOT NULL DEFAULT '',   -- item name
  TJ006 TEXT NOT NULL DEFAULT '',   -- item size and grade
  TJ007 REAL NOT NULL DEFAULT 0 CHECK (typeof(TJ007) IN ('integer', 'real')),  -- quantity
  TJ008 TEXT NOT NULL DEFAULT '',   -- unit
  TJ011 REAL NOT NULL DEFAULT 0 CHECK (typeof(TJ011) IN ('integer', 'real')),  -- unit price
  TJ023 TEXT NOT NULL DEFAULT '',
  TJ024 TEXT NOT NULL DEFAULT 'N',  -- closed Y/N
  TJ028 TEXT NOT NULL DEFAULT '',
  TJ031 REAL NOT NULL DEFAULT 0 CHECK (typeof(TJ031) IN ('integer', 'real')),  -- amount
  TJ032 REAL NOT NULL DEFAULT 0 CHECK (typeof(TJ032) IN ('integer', 'real')),  -- tax
  TJ033 REAL NOT NULL DEFAULT 0 CHECK (typeof(TJ033) IN ('integer', 'real')),  -- local amount
  TJ034 REAL NOT NULL DEFAULT 0 CHECK (typeof(TJ034) IN ('integer', 'real')),  -- local tax
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX COPTJ_PK ON COPTJ (TJ001, TJ002, TJ003);

-- Customers.
CREATE TABLE COPMA (
  MA001 TEXT NOT NULL DEFAULT '',   -- customer code
  MA002 TEXT NOT NULL DEFAULT '',   -- short name
  MA003 TEXT NOT NULL DEFAULT '',   -- full name
  MA010 TEXT NOT NULL DEFAULT '',   -- tax registration number
  MA025 TEXT NOT NULL DEFAULT '',
  MA043 TEXT NOT NULL DEFAULT '',   -- closing day of month, 0 = month end
  MA044 TEXT NOT NULL DEFAULT '',
  MA045 TEXT NOT NULL DEFAULT '',
  MA046 TEXT NOT NULL DEFAULT '',
  MA065 TEXT NOT NULL DEFAULT '',   -- customer that receives the invoice
  MA066 TEXT NOT NULL DEFAULT 'N',  -- Y: invoice MA065 instead of this customer
  MA071 TEXT NOT NULL DEFAULT '',
  MA096 TEXT NOT NULL DEFAULT '',
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX COPMA_PK ON COPMA (MA001);

-- Currencies.
CREATE TABLE CMSMF (
  MF001 TEXT NOT NULL DEFAULT '',   -- currency code
  MF002 TEXT NOT NULL DEFAULT '',   -- name
  MF003 INTEGER NOT NULL DEFAULT 0 CHECK (typeof(MF003) IN ('integer', 'real')),  -- price decimals
  MF004 INTEGER NOT NULL DEFAULT 0 CHECK (typeof(MF004) IN ('integer', 'real')),  -- amount decimals
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX CMSMF_PK ON CMSMF (MF001);

-- Document types.
CREATE TABLE CMSMQ (
  MQ001 TEXT NOT NULL DEFAULT '',   -- document type
  MQ002 TEXT NOT NULL DEFAULT '',   -- name
  MQ003 TEXT NOT NULL DEFAULT '',   -- document kind: 28 delivery, 29 return, ...
  MQ004 TEXT NOT NULL DEFAULT '',
  MQ005 TEXT NOT NULL DEFAULT '',
  MQ006 INTEGER NOT NULL DEFAULT 0 CHECK (typeof(MQ006) IN ('integer', 'real')),  -- serial length
  MQ015 TEXT NOT NULL DEFAULT 'N',  -- Y: approve automatically
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX CMSMQ_PK ON CMSMQ (MQ001);

-- Payment terms (NA001 '2' = sales). The counter server's "PaymentDay" gives NA004..NA019
-- their meaning; see docs/servers.md.
CREATE TABLE CMSNA (
  NA001 TEXT NOT NULL DEFAULT '',   -- kind: 1 purchase, 2 sales
  NA002 TEXT NOT NULL DEFAULT '',   -- payment term code
  NA003 TEXT NOT NULL DEFAULT '',   -- name
  NA004 TEXT NOT NULL DEFAULT '',   -- due date: base
  NA005 REAL NOT NULL DEFAULT 0 CHECK (typeof(NA005) IN ('integer', 'real')),  -- due date: days
  NA006 TEXT NOT NULL DEFAULT '',   -- due date: months
  NA007 TEXT NOT NULL DEFAULT '',   -- due date: fixed day of month
  NA008 TEXT NOT NULL DEFAULT '',   -- collection date: base
  NA009 REAL NOT NULL DEFAULT 0 CHECK (typeof(NA009) IN ('integer', 'real')),  -- collection: days
  NA010 TEXT NOT NULL DEFAULT '',   -- collection date: months
  NA011 TEXT NOT NULL DEFAULT '',   -- collection date: fixed day of month
  NA012 TEXT NOT NULL DEFAULT 'N',  -- Y: early-payment discount
  NA013 TEXT NOT NULL DEFAULT '',   -- discount date: base
  NA014 REAL NOT NULL DEFAULT 0 CHECK (typeof(NA014) IN ('integer', 'real')),  -- discount: days
  NA015 REAL NOT NULL DEFAULT 0 CHECK (typeof(NA015) IN ('integer', 'real')),  -- discount: months
  NA016 REAL NOT NULL DEFAULT 0 CHECK (typeof(NA016) IN ('integer', 'real')),  -- discount rate
  NA017 TEXT NOT NULL DEFAULT '',
  NA018 TEXT NOT NULL DEFAULT '',   -- final date: base
  NA019 TEXT NOT NULL DEFAULT '',   -- final date: days
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX CMSNA_PK ON CMSNA (NA001, NA002);

-- Items.
CREATE TABLE INVMB (
  MB001 TEXT NOT NULL DEFAULT '',   -- item code
  MB002 TEXT NOT NULL DEFAULT '',   -- name
  MB003 TEXT NOT NULL DEFAULT '',   -- size and grade
  MB004 TEXT NOT NULL DEFAULT '',   -- unit
  MB005 TEXT NOT NULL DEFAULT '',   -- category of level 1 (INVMA)
  MB006 TEXT NOT NULL DEFAULT '',   -- category of level 2
  MB007 TEXT NOT NULL DEFAULT '',   -- category of level 3
  MB008 TEXT NOT NULL DEFAULT '',   -- category of level 4
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX INVMB_PK ON INVMB (MB001);

-- Item categories by level.
CREATE TABLE INVMA (
  MA001 TEXT NOT NULL DEFAULT '',   -- level 1..4
  MA002 TEXT NOT NULL DEFAULT '',   -- category code
  MA003 TEXT NOT NULL DEFAULT '',   -- name
  MA005 TEXT NOT NULL DEFAULT '',   -- sales account
  MA006 TEXT NOT NULL DEFAULT '',   -- sales return account
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX INVMA_PK ON INVMA (MA001, MA002);

-- Accounting settings (one row).
CREATE TABLE AJSMA (
  MA005 TEXT NOT NULL DEFAULT '1',  -- item-category level whose accounts the lines take
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);

-- Multi-company trade routes; the row with the highest MB002 of a route counts.
CREATE TABLE MTPMB (
  MB001 TEXT NOT NULL DEFAULT '',   -- route code
  MB002 TEXT NOT NULL DEFAULT '',   -- step / version
  MB003 TEXT NOT NULL DEFAULT '',   -- name
  MB011 TEXT NOT NULL DEFAULT '',   -- company database that invoices the route
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX MTPMB_PK ON MTPMB (MB001, MB002);

-- Receivable document header.
CREATE TABLE ACRTA (
  TA001 TEXT NOT NULL DEFAULT '',   -- document type
  TA002 TEXT NOT NULL DEFAULT '',   -- document number
  TA003 TEXT NOT NULL DEFAULT '',   -- invoice date
  TA004 TEXT NOT NULL DEFAULT '',   -- invoiced customer
  TA005 TEXT NOT NULL DEFAULT '',
  TA006 TEXT NOT NULL DEFAULT '',
  TA007 TEXT NOT NULL DEFAULT '',
  TA008 TEXT NOT NULL DEFAULT '',   -- customer name
  TA009 TEXT NOT NULL DEFAULT '',   -- currency
  TA010 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA010) IN ('integer', 'real')),  -- exchange rate
  TA011 TEXT NOT NULL DEFAULT '',
  TA012 TEXT NOT NULL DEFAULT '',
  TA013 TEXT NOT NULL DEFAULT 'N',
  TA014 TEXT NOT NULL DEFAULT 'N',
  TA015 TEXT NOT NULL DEFAULT '',
  TA016 TEXT NOT NULL DEFAULT '',
  TA017 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA017) IN ('integer', 'real')),  -- local amount
  TA018 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA018) IN ('integer', 'real')),  -- local tax
  TA019 TEXT NOT NULL DEFAULT '',
  TA020 TEXT NOT NULL DEFAULT '',   -- due date
  TA021 TEXT NOT NULL DEFAULT '',   -- collection date
  TA022 TEXT NOT NULL DEFAULT '',   -- remark
  TA025 TEXT NOT NULL DEFAULT 'N',  -- approved Y/N (set by the transaction manager)
  TA026 TEXT NOT NULL DEFAULT 'N',
  TA027 TEXT NOT NULL DEFAULT '',
  TA028 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA028) IN ('integer', 'real')),
  TA029 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA029) IN ('integer', 'real')),  -- amount
  TA030 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA030) IN ('integer', 'real')),  -- tax
  TA031 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA031) IN ('integer', 'real')),
  TA032 TEXT NOT NULL DEFAULT '',
  TA033 TEXT NOT NULL DEFAULT '',
  TA036 TEXT NOT NULL DEFAULT '',
  TA037 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA037) IN ('integer', 'real')),
  TA038 TEXT NOT NULL DEFAULT '',   -- document date
  TA039 TEXT NOT NULL DEFAULT '',
  TA040 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA040) IN ('integer', 'real')),  -- tax rate
  TA041 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA041) IN ('integer', 'real')),
  TA042 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA042) IN ('integer', 'real')),
  TA043 TEXT NOT NULL DEFAULT '',   -- payment term
  TA044 TEXT NOT NULL DEFAULT '',   -- discount date
  TA045 TEXT NOT NULL DEFAULT '',   -- final date
  TA046 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA046) IN ('integer', 'real')),  -- discount rate
  TA048 TEXT NOT NULL DEFAULT 'N',  -- e-sign status: N none, 0 to sign, S submitted
  TA049 TEXT NOT NULL DEFAULT '',
  TA050 TEXT NOT NULL DEFAULT '',
  TA051 TEXT NOT NULL DEFAULT '',
  TA052 TEXT NOT NULL DEFAULT '',   -- trade route
  TA053 TEXT NOT NULL DEFAULT 'N',
  TA056 TEXT NOT NULL DEFAULT '',
  TA058 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA058) IN ('integer', 'real')),
  TA059 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA059) IN ('integer', 'real')),
  TA060 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA060) IN ('integer', 'real')),
  TA070 TEXT NOT NULL DEFAULT '',   -- department
  TA073 TEXT NOT NULL DEFAULT 'N',
  TA079 TEXT NOT NULL DEFAULT '1',  -- 1 from deliveries, 2 from returns
  TA080 TEXT NOT NULL DEFAULT '',
  TA081 TEXT NOT NULL DEFAULT '',
  TA082 TEXT NOT NULL DEFAULT '',
  TA083 TEXT NOT NULL DEFAULT 'N',
  TA084 TEXT NOT NULL DEFAULT '',
  TA085 TEXT NOT NULL DEFAULT '',
  TA086 TEXT NOT NULL DEFAULT '',
  TA087 TEXT NOT NULL DEFAULT '1',
  TA088 TEXT NOT NULL DEFAULT 'N',
  TA089 TEXT NOT NULL DEFAULT '',
  TA090 TEXT NOT NULL DEFAULT '',
  TA091 TEXT NOT NULL DEFAULT '',
  TA092 TEXT NOT NULL DEFAULT '',
  TA093 TEXT NOT NULL DEFAULT '',
  TA094 TEXT NOT NULL DEFAULT '',
  TA095 TEXT NOT NULL DEFAULT '',
  TA096 TEXT NOT NULL DEFAULT '',
  TA097 TEXT NOT NULL DEFAULT '',   -- source customer
  TA098 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA098) IN ('integer', 'real')),
  TA099 REAL NOT NULL DEFAULT 0 CHECK (typeof(TA099) IN ('integer', 'real')),
  TA100 TEXT NOT NULL DEFAULT '1',
  -- User-defined fields, filled by the counter server's "DoUpdateUDFFields".
  UDF01 TEXT NOT NULL DEFAULT '', UDF02 TEXT NOT NULL DEFAULT '', UDF03 TEXT NOT NULL DEFAULT '',
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX ACRTA_PK ON ACRTA (TA001, TA002);

-- Receivable document lines; TB005..TB007 point to the source line.
CREATE TABLE ACRTB (
  TB001 TEXT NOT NULL DEFAULT '',   -- document type
  TB002 TEXT NOT NULL DEFAULT '',   -- document number
  TB003 TEXT NOT NULL DEFAULT '',   -- line number
  TB004 TEXT NOT NULL DEFAULT '1',  -- 1 delivery line, 2 return line
  TB005 TEXT NOT NULL DEFAULT '',   -- source document type
  TB006 TEXT NOT NULL DEFAULT '',   -- source document number
  TB007 TEXT NOT NULL DEFAULT '',   -- source line number
  TB008 TEXT NOT NULL DEFAULT '',   -- source document date
  TB009 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB009) IN ('integer', 'real')),
  TB010 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB010) IN ('integer', 'real')),
  TB011 TEXT NOT NULL DEFAULT '',
  TB012 TEXT NOT NULL DEFAULT 'N',  -- V: voided
  TB013 TEXT NOT NULL DEFAULT '',   -- account of the item category
  TB015 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB015) IN ('integer', 'real')),
  TB017 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB017) IN ('integer', 'real')),  -- amount
  TB018 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB018) IN ('integer', 'real')),  -- tax
  TB019 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB019) IN ('integer', 'real')),  -- local amount
  TB020 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB020) IN ('integer', 'real')),  -- local tax
  TB021 TEXT NOT NULL DEFAULT '',   -- department
  TB022 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB022) IN ('integer', 'real')),  -- quantity
  TB023 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB023) IN ('integer', 'real')),  -- unit price
  TB024 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB024) IN ('integer', 'real')),
  TB039 TEXT NOT NULL DEFAULT '',   -- item
  TB040 TEXT NOT NULL DEFAULT '',   -- item name
  TB041 TEXT NOT NULL DEFAULT '',   -- item size and grade
  TB042 TEXT NOT NULL DEFAULT '',   -- unit
  TB043 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB043) IN ('integer', 'real')),
  TB044 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB044) IN ('integer', 'real')),
  TB045 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB045) IN ('integer', 'real')),
  TB046 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB046) IN ('integer', 'real')),
  TB047 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB047) IN ('integer', 'real')),
  TB048 TEXT NOT NULL DEFAULT '',
  TB049 TEXT NOT NULL DEFAULT '1',
  TB050 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB050) IN ('integer', 'real')),
  TB051 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB051) IN ('integer', 'real')),
  TB052 REAL NOT NULL DEFAULT 0 CHECK (typeof(TB052) IN ('integer', 'real')),
  UDF01 TEXT NOT NULL DEFAULT '', UDF02 TEXT NOT NULL DEFAULT '', UDF03 TEXT NOT NULL DEFAULT '',
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX ACRTB_PK ON ACRTB (TB001, TB002, TB003);
-- The candidate and detail statements look every source line up here ("live line" test).
CREATE INDEX ACRTB_SOURCE ON ACRTB (TB005, TB006, TB007);

-- Users of the company.
CREATE TABLE ADMMF (
  MF001 TEXT NOT NULL DEFAULT '',   -- user id
  MF002 TEXT NOT NULL DEFAULT '',   -- name
  MF004 TEXT NOT NULL DEFAULT '',   -- user group
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX ADMMF_PK ON ADMMF (MF001);

-- Company settings (one row).
CREATE TABLE CMSMA (
  MA001 TEXT NOT NULL DEFAULT '',   -- company id
  MA002 TEXT NOT NULL DEFAULT '',   -- company name
  MA060 TEXT NOT NULL DEFAULT 'N',  -- Y: document-type settings are used
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);

-- Document-type settings per program; MQ002 '****' applies to every type.
CREATE TABLE ADMMQ (
  MQ001 TEXT NOT NULL DEFAULT '',   -- program code
  MQ002 TEXT NOT NULL DEFAULT '',   -- document type or ****
  MQ003 TEXT NOT NULL DEFAULT '',   -- e-sign mode N/Y/C
  MQ004 TEXT NOT NULL DEFAULT '',
  MQ005 TEXT NOT NULL DEFAULT '',
  MQ006 TEXT NOT NULL DEFAULT '',
  MQ007 TEXT NOT NULL DEFAULT '',
  MQ008 TEXT NOT NULL DEFAULT '',
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX ADMMQ_PK ON ADMMQ (MQ001, MQ002);

-- Electronic-signing settings per program, used instead of ADMMQ when SYS174 is Y.
CREATE TABLE QXSMC (
  MC001 TEXT NOT NULL DEFAULT '',   -- program code
  MC002 TEXT NOT NULL DEFAULT '',   -- document type or ****
  MC003 TEXT NOT NULL DEFAULT '',
  MC004 TEXT NOT NULL DEFAULT '',
  MC005 TEXT NOT NULL DEFAULT '',
  MC006 TEXT NOT NULL DEFAULT '',
  MC007 TEXT NOT NULL DEFAULT '',
  MC008 TEXT NOT NULL DEFAULT '',
  MC009 TEXT NOT NULL DEFAULT '',
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX QXSMC_PK ON QXSMC (MC001, MC002);

-- Fields an approval shows, per program and document type.
CREATE TABLE ADMMR (
  MR001 TEXT NOT NULL DEFAULT '',   -- program code
  MR002 TEXT NOT NULL DEFAULT '',   -- document type
  MR003 TEXT NOT NULL DEFAULT '',   -- sequence
  MR004 TEXT NOT NULL DEFAULT '',   -- column
  MR005 TEXT NOT NULL DEFAULT '',   -- table of the column
  MR006 TEXT NOT NULL DEFAULT '',
  MR007 TEXT NOT NULL DEFAULT '',   -- name shown
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX ADMMR_PK ON ADMMR (MR001, MR002, MR003);

-- Tables of the stand-in servers (docs/servers.md).

-- System settings returned by the counter's GetSysInfo: SYS003 local currency, SYS013 closing
-- date, Sys001 date-format kind, SYS174 Y for electronic-signing settings, ...
CREATE TABLE CMSSY (
  SY001 TEXT COLLATE NOCASE NOT NULL DEFAULT '',  -- setting name (compared without case)
  SY002 TEXT NOT NULL DEFAULT '',   -- value
  SY003 TEXT NOT NULL DEFAULT '',   -- description
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX CMSSY_PK ON CMSSY (SY001);

-- Exchange rates per currency, kind and effective date (the counter's "ExchangeRate").
CREATE TABLE CMSXR (
  XR001 TEXT NOT NULL DEFAULT '',   -- currency
  XR002 TEXT NOT NULL DEFAULT 'I',  -- rate kind: I, O, ...
  XR003 TEXT NOT NULL DEFAULT '',   -- effective from YYYYMMDD
  XR004 REAL NOT NULL DEFAULT 0 CHECK (typeof(XR004) IN ('integer', 'real')),  -- rate
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX CMSXR_PK ON CMSXR (XR001, XR002, XR003);

-- User-defined field rules per program (the counter's "GetUDFTimes" and "DoUpdateUDFFields"):
-- after a run of program UF001, column UF003 of rows of table UF002 that the run created and
-- that still hold an empty text there is set to UF004.
CREATE TABLE ADMUF (
  UF001 TEXT COLLATE NOCASE NOT NULL DEFAULT '',  -- program code of the batch job
  UF002 TEXT NOT NULL DEFAULT '',   -- table
  UF003 TEXT NOT NULL DEFAULT '',   -- column
  UF004 TEXT NOT NULL DEFAULT '',   -- value
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX ADMUF_PK ON ADMUF (UF001, UF002, UF003);

-- Table of the invoice job.

-- Receivable documents a run committed and has not yet submitted for approval or e-signing:
-- written in each document's transaction and removed once the document has been submitted, so
-- that the next run submits what a run that ended early (killed, crashed) left behind.
CREATE TABLE VLTPD (
  PD001 TEXT NOT NULL DEFAULT '',   -- program code of the batch job
  PD002 TEXT NOT NULL DEFAULT '',   -- document type
  PD003 TEXT NOT NULL DEFAULT '',   -- document number
  PD004 TEXT NOT NULL DEFAULT '',   -- invoice date YYYYMMDD
  PD005 TEXT NOT NULL DEFAULT '',   -- the run that holds it: its process and run number
  PD006 TEXT NOT NULL DEFAULT '',   -- queue identifier of the run that committed it
  COMPANY TEXT NOT NULL DEFAULT '', CREATOR TEXT NOT NULL DEFAULT '',
  USR_GROUP TEXT NOT NULL DEFAULT '', CREATE_DATE TEXT NOT NULL DEFAULT '',
  MODIFIER TEXT NOT NULL DEFAULT '', MODI_DATE TEXT NOT NULL DEFAULT '',
  FLAG INTEGER NOT NULL DEFAULT 1 CHECK (typeof(FLAG) IN ('integer', 'real'))
);
CREATE UNIQUE INDEX VLTPD_PK ON VLTPD (PD001, PD002, PD003);
