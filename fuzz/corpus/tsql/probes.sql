 select SQLVERSION=@@version ; Select TODAY=getdate() ; SELECT isnull(MA003,'') + '-' + substring(MA002, 1, 3) FROM [DEMO]..[COPMA] /* $$ */ -- $$
