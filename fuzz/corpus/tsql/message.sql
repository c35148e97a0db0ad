 Select TYPE as IDTYPE, ID as IDCODE, MSG as MSG from $$MSGCHT
 WHERE TYPE=:IDType and ID=:IDCode